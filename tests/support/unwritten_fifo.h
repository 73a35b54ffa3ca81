#pragma once
#include <functional>
#include <string>

// Runs `read` on a thread of its own while `fifo` (a FIFO the test made) has no writer, where an
// ordinary open for reading blocks until one comes. True when `read` returned by itself within
// five seconds. If it did not, writers come and go until it returns, so that a failing test
// ends, and the answer is false.
bool ReturnsWithoutAWriter(const std::string& fifo, const std::function<void()>& read);
