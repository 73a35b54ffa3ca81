#pragma once
#include <string>

// A library opened while the program runs instead of by the dynamic loader at its start: for
// libraries only some work needs, each of which costs every start the loading of it and of all
// it depends on. What is opened stays for the life of the process.
class SharedLibrary {
public:
    // Opens `soname` ("libfoo.so.3") with its symbols resolved now and kept to itself. IsOpen()
    // is false when it cannot be, with Error() in the system's words (naming the file).
    explicit SharedLibrary(const char* soname);
    ~SharedLibrary() = default;  // not closed: functions taken from it may still be in use
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool IsOpen() const { return m_handle != nullptr; }
    const std::string& Soname() const { return m_soname; }
    const std::string& Error() const { return m_error; }

    // Sets `function` to the library's `name`, typed as the caller declares it (a pointer of the
    // type of the real declaration, so that calls through it are checked by the compiler). False,
    // with Error() set and `function` null, when the library is not open or lacks the name.
    template <class Function>
    bool Find(const char* name, Function*& function) {
        function = reinterpret_cast<Function*>(Symbol(name));
        return function != nullptr;
    }

private:
    void* Symbol(const char* name);

    std::string m_soname;
    std::string m_error;
    void* m_handle = nullptr;
};
