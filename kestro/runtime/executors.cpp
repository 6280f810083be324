#include "kestro/runtime/executors.hpp"

namespace com::kestro::runtime {

namespace {

// Deliberately never destroyed: tasks may still be running when the process exits.
WorkerPool& pool(const char* name, std::size_t size) {
    return *new WorkerPool(name, size);
}

}  // namespace

Executors::Executor Executors::main() {
    static WorkerPool& main = pool("kestro-main", 1);
    return main.executor();
}

Executors::Executor Executors::background() {
    static WorkerPool& background = pool("kestro-bg", backgroundThreads);
    return background.executor();
}

Executors::Executor Executors::io() {
    static WorkerPool& io = pool("kestro-io", ioThreads);
    return io.executor();
}

}  // namespace com::kestro::runtime
