#pragma once
#include <string>

// Why OpenRegularFile refused a path.
enum class FileRefusal { None, Folder, NotRegular, CannotOpen };

// Opens `path` for reading only when it is a regular file, and without ever waiting in the open:
// a FIFO (or a device) at the path would otherwise block the caller until a writer comes, for
// good on a window's thread. The descriptor is blocking again for ordinary reads. Gives -1 when
// the path is refused, with the reason in `refusal`, and the system's words for it in `why`.
int OpenRegularFile(const std::string& path, FileRefusal& refusal, std::string& why);
