// Threads for the program's tasks (search tasks and credit tickers), kept
// once started: handing a task to an idle kept thread costs one wake-up,
// where starting a thread for every search cost two thread creations on the
// way from "go" to the request. A new thread is made only when every kept
// thread is busy, so tasks never wait for one another; of the threads that
// fall idle, two are kept (enough for a search task and its ticker).
#pragma once

#include <functional>

namespace engine {

// Runs `task` on an idle kept thread, or on a new one. False, with the task
// not run, when no thread was idle and none could be started.
bool runTask(std::function<void()> task);

}  // namespace engine
