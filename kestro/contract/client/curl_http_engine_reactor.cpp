#include "kestro/contract/client/curl_http_engine.hpp"

#include "kestro/contract/client/curl_http_engine_internals.hpp"

#include <boost/asio/error.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace com::kestro::backend::client {
void CurlHttpEngine::startRunning() {
    multi_ = curl_multi_init();
    if (multi_ == nullptr) throw std::runtime_error("curl_multi_init failed");
    // curl's default cache shrinks with the number of running transfers, so
    // a burst of calls would close most of its connections as it drains.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(kCachedConnections));
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlHttpEngine::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlHttpEngine::onCurlTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (epoll_ < 0 || timer_ < 0) throw std::system_error(errno, std::system_category(), "epoll");
    epoll_event event{EPOLLIN, {.fd = timer_}};
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, timer_, &event) != 0)
        throw std::system_error(errno, std::system_category(), "epoll_ctl");
}

void CurlHttpEngine::run() {
    pthread_setname_np(pthread_self(), "kestro-http");
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            watcherChanged_.wait(lock, [this] { return stopping_ || watcher_ == Watcher::thread; });
            if (stopping_) return;
        }
        epoll_event ready[2];
        const int count = ::epoll_wait(threadSet_, ready, 2, -1);
        if (count < 0 && errno != EINTR) return;  // cannot happen with a valid set
        for (int i = 0; i < count; ++i) {
            if (ready[i].data.fd == wake_) {
                std::uint64_t value = 0;
                [[maybe_unused]] const auto read = ::read(wake_, &value, sizeof value);
            }
        }
        // A context may have taken the watch over meanwhile; it then drives.
        drive(std::unique_lock(mutex_), [this](Finished& done) {
            if (!stopping_ && watcher_ == Watcher::thread) pollSet(done);
        });
    }
}

void CurlHttpEngine::onContextReady(const std::shared_ptr<Anchor>& anchor, boost::asio::io_context& context,
                                    std::uint64_t wait, boost::system::error_code error) {
    if (error == boost::asio::error::operation_aborted) return;  // withdrawn
    // While this thread resumes calls, what comes meanwhile waits for it
    // instead of waking another thread; a few rounds at most, so that a
    // steady stream of answers is shared with the context's other threads.
    constexpr int kRounds = 4;
    std::exception_ptr failure;  // from resuming a call: the wait is re-armed first
    for (int round = 1;; ++round) {
        Finished mine;
        {
            std::unique_lock<std::mutex> lock;
            CurlHttpEngine* const engine = anchor->lockUnlessDriven(lock, wait);
            if (engine == nullptr) break;
            // Withdrawn after it had completed: whoever withdrew it watches now.
            if (!engine->contextWaiting_ || engine->contextWait_ != wait) break;
            engine->contextWaiting_ = false;
            mine = engine->drive(
                std::move(lock), [engine](Finished& done) { engine->pollSet(done); },
                round < kRounds && !failure ? &context : nullptr, &wait);
            if (mine.empty()) break;
        }
        try {
            resume(mine);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

CurlHttpEngine::Finished CurlHttpEngine::drive(std::unique_lock<std::mutex> lock, Work work,
                                               const boost::asio::execution_context* running,
                                               std::uint64_t* resumeWait) {
    std::vector<std::unique_ptr<Transfer>> queued;
    {
        std::lock_guard queue(queueMutex_);
        driving_ = true;
        queued.swap(queued_);
    }
    for (auto& transfer : queued) adopt(std::move(transfer));
    queued.clear();
    Finished done;
    work(done);
    for (;;) {
        drain(done);
        std::uint64_t completedWait = 0;
        {
            std::lock_guard queue(queueMutex_);
            completedWait = std::exchange(completedWait_, 0);
            if (queued_.empty() && completedWait == 0) {
                driving_ = false;
                break;
            }
            queued.swap(queued_);
        }
        for (auto& transfer : queued) adopt(std::move(transfer));
        queued.clear();
        if (contextWaiting_ && completedWait == contextWait_) {
            // The lender's reactor found the set ready while this thread drove.
            contextWaiting_ = false;
            pollSet(done);
        }
    }
    if (resumeWait != nullptr && watcher_ == Watcher::context && lender_ == running &&
        std::ranges::any_of(done, [running](const Outcome& outcome) { return outcome.context == running; })) {
        // The calling thread of the lender resumes calls and then drives curl
        // again: that stands for the lender's wait (settleWatch() keeps it,
        // or withdraws it like any other).
        contextWaiting_ = true;
        *resumeWait = ++contextWait_;
    }
    settleWatch(done);
    Finished kept;
    if (running != nullptr) {
        Finished others;
        for (auto& outcome : done) (outcome.context == running ? kept : others).push_back(std::move(outcome));
        done.swap(others);
    }
    postOutcomes(done);
    lock.unlock();
    return kept;
}

void CurlHttpEngine::pollSet(Finished& done) {
    constexpr int kBatch = 64;
    epoll_event events[kBatch];
    int count = kBatch;
    while (count == kBatch) {
        count = ::epoll_wait(epoll_, events, kBatch, 0);
        for (int i = 0; i < count; ++i) {
            const int descriptor = events[i].data.fd;
            if (descriptor == timer_) {
                std::uint64_t expirations = 0;
                [[maybe_unused]] const auto read = ::read(timer_, &expirations, sizeof expirations);
                onTimerDue(done);
            } else {
                onSocketReady(descriptor, events[i].events, done);
            }
        }
    }
}

void CurlHttpEngine::settleWatch(Finished& done) {
    if (callsOn_.size() == 1) {
        if (auto* const context = callsOn_.begin()->second.lender) {
            try {
                watchFromContext(*context);
                return;
            } catch (...) {
                // Its reactor cannot take the set: the engine's thread watches.
            }
        }
    }
    if (active_.empty()) {
        // Nothing to wait for. A context's wait would keep it running; the
        // engine's thread, if watching, waits without cost. The timer, armed
        // for calls now ended, would wake a watcher for nothing (the set stays
        // registered with the context's reactor too); only a timeout curl
        // still asks for keeps it.
        disarmContext();
        if (watcher_ == Watcher::context) watcher_ = Watcher::nobody;
        disarmTimer();
        if (curlDeadline_) armTimer(*curlDeadline_);
        return;
    }
    try {
        watchFromThread();
    } catch (...) {
        // Without a thread no one can wait for these calls.
        const auto error = std::current_exception();
        while (!active_.empty()) finish(active_.begin()->first, error, done);
    }
}

void CurlHttpEngine::watchFromContext(boost::asio::io_context& context) {
    if (watcher_ == Watcher::context && lender_ == &context && contextWaiting_) return;
    disarmContext();
    if (lender_ != &context) {
        lentSet_.reset();
        lender_ = nullptr;
        const int set = ::fcntl(epoll_, F_DUPFD_CLOEXEC, 0);
        if (set < 0) throw std::system_error(errno, std::system_category(), "fcntl");
        try {
            lentSet_ = std::make_unique<boost::asio::posix::stream_descriptor>(context, set);
        } catch (...) {
            ::close(set);
            throw;
        }
        lender_ = &context;
    }
    // An engine's thread that still waits parks when it next wakes.
    watcher_ = Watcher::context;
    const auto wait = ++contextWait_;
    lentSet_->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                         [anchor = anchor_, &context, wait](boost::system::error_code error) {
                             onContextReady(anchor, context, wait, error);
                         });
    contextWaiting_ = true;
}

void CurlHttpEngine::watchFromThread() {
    if (watcher_ == Watcher::thread) return;
    if (!thread_.joinable()) {
        if (threadSet_ < 0) {
            const int set = ::epoll_create1(EPOLL_CLOEXEC);
            const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            epoll_event watchSet{EPOLLIN, {.fd = epoll_}};
            epoll_event watchWake{EPOLLIN, {.fd = wake}};
            if (set < 0 || wake < 0 || ::epoll_ctl(set, EPOLL_CTL_ADD, epoll_, &watchSet) != 0 ||
                ::epoll_ctl(set, EPOLL_CTL_ADD, wake, &watchWake) != 0) {
                const int error = errno;
                for (const int descriptor : {set, wake}) {
                    if (descriptor >= 0) ::close(descriptor);
                }
                throw std::system_error(error, std::system_category(), "epoll");
            }
            threadSet_ = set;
            wake_ = wake;
        }
        thread_ = std::thread([this] { run(); });
    }
    disarmContext();
    watcher_ = Watcher::thread;
    watcherChanged_.notify_one();
}

void CurlHttpEngine::disarmContext() {
    if (!contextWaiting_) return;
    boost::system::error_code ignored;
    lentSet_->cancel(ignored);  // its handler sees operation_aborted, or a stale number
    contextWaiting_ = false;
    ++contextWait_;
}

void CurlHttpEngine::act(curl_socket_t socket, int events, Finished& done) {
    // Curl's timers are checked by this call; it may ask for another run.
    if (socket == CURL_SOCKET_TIMEOUT) kick_ = false;
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    drain(done);
}

void CurlHttpEngine::drain(Finished& done) {
    for (;;) {
        const bool kicked = std::exchange(kick_, false);
        if (kicked) {
            int running = 0;
            curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
        }
        if (!collectDone(done) && !kicked) return;
    }
}

void CurlHttpEngine::onSocketReady(curl_socket_t socket, std::uint32_t events, Finished& done) {
    const auto found = watches_.find(socket);
    if (found == watches_.end()) return;  // closed by curl while this event waited
    Watch& watch = found->second;
    if (watch.what == 0) {
        // An idle connection that the server closes or writes to: out of the
        // set (a hang-up is reported whatever the events asked for) until a
        // call uses it again, when curl finds out what happened.
        watchFor(watch, 0);
        return;
    }
    // Bytes have come (whether or not they complete a header line or a piece
    // of the body that curl hands over), or the server took what was sent.
    int action = 0;
    if ((events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) != 0) action |= CURL_CSELECT_IN;
    if ((events & EPOLLOUT) != 0) action |= CURL_CSELECT_OUT;
    if (action != 0 && watchesSilence()) {
        if (const auto transfer = active_.find(watch.transferId); transfer != active_.end())
            transfer->second->lastActivity = Clock::now();
    }
    if ((events & EPOLLERR) != 0) action |= CURL_CSELECT_ERR;
    act(socket, action, done);
}

void CurlHttpEngine::onTimerDue(Finished& done) {
    timerArmedFor_.reset();
    if (curlDeadline_ && *curlDeadline_ <= Clock::now()) {
        curlDeadline_.reset();
        act(CURL_SOCKET_TIMEOUT, 0, done);
    }
    const auto nextSilence = abortSilent(done);
    drain(done);
    if (curlDeadline_) armTimer(*curlDeadline_);
    if (nextSilence) armTimer(*nextSilence);
}

void CurlHttpEngine::armTimer(Clock::time_point due) {
    if (timerArmedFor_ && *timerArmedFor_ <= due) return;
    timerArmedFor_ = due;
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch());
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(sinceEpoch.count() / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(sinceEpoch.count() % 1'000'000'000);
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;  // 0 disarms
    ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
}

void CurlHttpEngine::disarmTimer() {
    if (!timerArmedFor_) return;
    timerArmedFor_.reset();
    const itimerspec never{};
    ::timerfd_settime(timer_, 0, &never, nullptr);  // also drops an expiry not read yet
}

void CurlHttpEngine::watchFor(Watch& watch, std::uint32_t events) {
    if (events == 0) {
        if (watch.registered) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, watch.socket, nullptr);
        watch.registered = false;
        return;
    }
    if (watch.registered && watch.watched == events) return;
    // Level-triggered: curl reads at most a buffer per call, and what it
    // leaves must wake the thread again.
    epoll_event event{events, {.fd = watch.socket}};
    if (::epoll_ctl(epoll_, watch.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, watch.socket, &event) != 0)
        throw std::system_error(errno, std::system_category(), "epoll_ctl");
    watch.registered = true;
    watch.watched = events;
}

int CurlHttpEngine::onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void*) noexcept try {
    auto& engine = *static_cast<CurlHttpEngine*>(self);
    if (what == CURL_POLL_REMOVE) {
        // The connection may serve a later call: it stays in the epoll set
        // with the events it had, which a later call mostly wants again.
        if (const auto found = engine.watches_.find(socket); found != engine.watches_.end())
            found->second.what = 0;
        return 0;
    }
    Transfer* transfer = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
    const std::uint32_t events = ((what & CURL_POLL_IN) != 0 ? EPOLLIN | EPOLLRDHUP : 0u) |
                                 ((what & CURL_POLL_OUT) != 0 ? EPOLLOUT : 0u);
    Watch& watch = engine.watches_.try_emplace(socket, Watch{socket}).first->second;
    watch.what = what;
    watch.transferId = transfer->id;
    engine.watchFor(watch, events);
    return 0;
} catch (...) {
    return -1;  // the socket cannot be watched: curl fails the transfer
}

int CurlHttpEngine::onCloseSocket(void* self, curl_socket_t socket) noexcept {
    auto& engine = *static_cast<CurlHttpEngine*>(self);
    if (const auto found = engine.watches_.find(socket); found != engine.watches_.end()) {
        engine.watchFor(found->second, 0);
        engine.watches_.erase(found);
    }
    return ::close(socket);
}

void CurlHttpEngine::noticeShutdownOf(boost::asio::execution_context& context) {
    if (std::ranges::find(noticed_, &context) != noticed_.end()) return;
    boost::asio::use_service<ShutdownNotices>(context).subscribe(anchor_);
    noticed_.push_back(&context);
}

CurlHttpEngine::Finished CurlHttpEngine::forgetContext(boost::asio::execution_context& context) {
    {
        std::lock_guard queue(queueMutex_);
        std::erase(noticed_, &context);
    }
    callsOn_.erase(&context);
    if (lender_ == &context) {
        // Its reactor has dropped the wait or is about to.
        if (watcher_ == Watcher::context) watcher_ = Watcher::nobody;
        contextWaiting_ = false;
        lentSet_.reset();
        lender_ = nullptr;
    }
    Finished dropped;
    for (auto found = active_.begin(); found != active_.end();) {
        if (found->second->context != &context) {
            ++found;
            continue;
        }
        auto transfer = std::move(found->second);
        found = active_.erase(found);
        curl_multi_remove_handle(multi_, transfer->handle.easy());
        dropped.push_back(transfer->conclude(nullptr));
        keepForReuse(std::move(transfer));
    }
    return dropped;
}

int CurlHttpEngine::onCurlTimer(CURLM*, long timeoutMs, void* self) noexcept try {
    auto& engine = *static_cast<CurlHttpEngine*>(self);
    engine.curlDeadline_.reset();
    if (timeoutMs == 0) {
        engine.kick_ = true;
    } else if (timeoutMs > 0) {
        engine.curlDeadline_ = Clock::now() + std::chrono::milliseconds(timeoutMs);
        engine.armTimer(*engine.curlDeadline_);
    }
    return 0;
} catch (...) {
    return -1;
}

}  // namespace com::kestro::backend::client
