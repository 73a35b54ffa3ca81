#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Runs work(0) .. work(count - 1) on threads of its own, a few items ahead of the caller, and
// hands the results out in order: items that do not depend on each other (a lesson's pictures)
// use every core while the caller deals with the ones before. Dropped early, it stops starting
// items and waits for those under way.
template <class Result>
class OrderedWork {
public:
    // `work` is called on the worker threads, at the same time for different items.
    OrderedWork(std::size_t count, int threads, std::function<Result(std::size_t item)> work)
        : m_count(count), m_ahead(static_cast<std::size_t>(std::max(threads, 1)) * 2), m_work(std::move(work)) {
        for (int t = 0; t < std::max(threads, 1); ++t) m_threads.emplace_back([this] { Run(); });
    }
    ~OrderedWork() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // The next item's result, waiting for it. Once the work threw for any item, that is thrown
    // here instead. Only `count` results are there to take.
    Result Next() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_error || m_done.count(m_handed) > 0; });
        if (m_error) std::rethrow_exception(m_error);
        auto found = m_done.find(m_handed);
        Result result = std::move(found->second);
        m_done.erase(found);
        ++m_handed;
        lock.unlock();
        m_changed.notify_all();
        return result;
    }

    // The hardware's threads, at least one.
    static int Cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

private:
    void Run() {
        for (;;) {
            std::size_t item;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_changed.wait(lock, [this] { return m_stop || m_next >= m_count || m_next < m_handed + m_ahead; });
                if (m_stop || m_next >= m_count) return;
                item = m_next++;
            }
            try {
                Result result = m_work(item);
                std::lock_guard<std::mutex> guard(m_lock);
                m_done.emplace(item, std::move(result));
            } catch (...) {
                std::lock_guard<std::mutex> guard(m_lock);
                if (!m_error) m_error = std::current_exception();
                m_stop = true;
            }
            m_changed.notify_all();
        }
    }

    const std::size_t m_count;
    const std::size_t m_ahead;  // items started but not yet taken, at most
    std::function<Result(std::size_t)> m_work;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::size_t m_next = 0;    // the next item to start
    std::size_t m_handed = 0;  // the next item to hand out
    std::map<std::size_t, Result> m_done;
    bool m_stop = false;
    std::exception_ptr m_error;
    std::vector<std::thread> m_threads;
};
