#pragma once
#include <functional>
#include <optional>
#include <string>

// Runs `work` in a forked child that may take at most `seconds` and `memoryBytes` more address
// space than the test program has mapped, so that a read that blocks for good or grows without
// end fails the test instead of hanging it or exhausting the machine. The text `work` returns
// comes back; nullopt when the child did not finish (killed by the timer, out of memory, crashed).
// Only for programs without a window: the child shares the parent's connections.
std::optional<std::string> RunGuarded(const std::function<std::string()>& work, int seconds = 10,
                                      long memoryBytes = 512L * 1024 * 1024);
