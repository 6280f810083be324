/*
 * Checks CurlHttpEngine calls one at a time from the caller's side, against a local server. A
 * LocalServer takes handlers that receive parsed httplib requests. A RawServer's handler sees the
 * raw request text and writes bytes to the socket itself. Answers are checked by status, headers
 * and body, and failures by the TransportError code and message or by std::invalid_argument.
 * headerOf and headLines pull values and header lines out of an answer or a raw request for these
 * comparisons.
 */
#include "kestro/contract/client/curl_http_engine.hpp"

#include "kestro/contract/client/transport_error.hpp"
#include "tests/contract/client/engine_calls.hpp"
#include "tests/contract/client/local_server.hpp"
#include "tests/contract/client/raw_server.hpp"
#include "tests/contract/client/run_awaitable.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <mutex>
#include <thread>

namespace com::kestro::backend::client {
namespace {

using namespace std::chrono_literals;
using testing::holdOrAnswer;
using testing::httpAnswer;
using testing::LocalServer;
using testing::post;
using testing::RawServer;
using testing::runAwaitable;

// Returns the value of the first header whose name matches exactly, case included; a missing
// header yields the text "<absent>", so in a failure message it differs from an empty value.
std::string headerOf(const HttpResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) return value;
    }
    return "<absent>";
}

// The head of a raw request, without the request line and the body.
std::vector<std::string> headLines(const std::string& request) {
    std::vector<std::string> lines;
    // Starts just past the CRLF that ends the request line.
    std::size_t at = request.find("\r\n") + 2;
    // Stops at the blank line, where the next CRLF sits at `at` itself: POST / HTTP/1.1, CRLF, A:
    // 1, CRLF, CRLF, {} gives the one line "A: 1".
    for (auto end = request.find("\r\n", at); end != at; end = request.find("\r\n", at)) {
        lines.push_back(request.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// A full round trip through LocalServer: what the handler records is the request as sent, and the
// response carries a non-200 status and a custom header back.
TEST(CurlHttpEngineTest, PostsTheBodyAndReadsStatusHeadersAndBody) {
    LocalServer local;
    std::string received, contentType, method, path;
    local.server().Post("/echo", [&](const httplib::Request& request, httplib::Response& response) {
        received = request.body;
        contentType = request.get_header_value("Content-Type");
        method = request.method;
        path = request.path;
        response.set_header("X-Answer", "forty-two");
        response.status = 201;
        response.set_content("{\"done\": true}", "application/json");
    });
    local.start();
    CurlHttpEngine engine;

    const auto response = runAwaitable(engine.send(post(local.url() + "/echo", "{\"a\": 1}")));

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "{\"done\": true}");
    EXPECT_EQ(headerOf(response, "X-Answer"), "forty-two");
    EXPECT_EQ(received, "{\"a\": 1}");
    EXPECT_EQ(contentType, "application/json");
    EXPECT_EQ(method, "POST");
    EXPECT_EQ(path, "/echo");
}

TEST(CurlHttpEngineTest, SendsHeadersInOrderWithRepeatsAndWithoutExpect) {
    RawServer raw([](RawServer&, int socket, const std::string&) {
        RawServer::write(socket, httpAnswer("200 OK", "{}"));
    });
    CurlHttpEngine engine;
    auto request =
        post(raw.url() + "/order", std::string(4096, 'x'));  // large enough for curl to want Expect
    // A repeated name and an empty value: the expectation below wants both copies of x-api-key in
    // their places, the empty one sent as "X-Alpha:", and Content-Type after all of the caller's
    // headers.
    request.headers = {{"X-Zeta", "1"}, {"x-api-key", "first"}, {"X-Alpha", ""}, {"x-api-key", "second"}};

    EXPECT_EQ(runAwaitable(engine.send(request)).status, 200);

    const auto requests = raw.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("POST /order HTTP/1.1\r\n"));
    std::vector<std::string> ours;
    for (const auto& line : headLines(requests[0])) {
        // No Expect line at all, so the body goes out without waiting for a 100 Continue that this
        // handler never sends.
        EXPECT_FALSE(line.starts_with("Expect")) << line;
        // Keeps the caller's headers and Content-Type; the lines curl adds itself, such as Host,
        // are left out of the comparison.
        if (line.starts_with("X-") || line.starts_with("x-") || line.starts_with("Content-Type"))
            ours.push_back(line);
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"X-Zeta: 1", "x-api-key: first", "X-Alpha:",
                                              "x-api-key: second", "Content-Type: application/json"}));
    EXPECT_TRUE(requests[0].ends_with(std::string(4096, 'x')));
}

TEST(CurlHttpEngineTest, SendsEveryHeaderWhateverItsValueInOrder) {
    RawServer raw([](RawServer&, int socket, const std::string&) {
        RawServer::write(socket, httpAnswer("200 OK", "{}"));
    });
    CurlHttpEngine engine;
    // Blank values first, last, in a row and alone: each is where curl would
    // otherwise drop the header.
    const std::vector<HeaderList> cases = {
        {{"X-Blank", " "}},
        {{"X-Empty", ""}},
        {{"X-Tab", "\t"}, {"X-Spaces", "   "}, {"X-Full", "v"}, {"X-Feed", "\f\v"}},
        {{"X-Full", "v"}, {"X-Empty", ""}, {"X-Blank", " "}, {"x-api-key", " "}},
        {{"X-Padded", "  v  "}, {"X-Blank", " "}, {"X-Blank", " "}},
    };
    for (const auto& headers : cases) {
        // post(url) brings a default content type and a body; only the header list changes from
        // case to case.
        auto request = post(raw.url());
        request.headers = headers;
        ASSERT_EQ(runAwaitable(engine.send(request)).status, 200);
    }
    // Without a content type, a blank header is the only one of the request.
    auto bare = post(raw.url());
    bare.contentType.clear();
    bare.headers = {{"X-Blank", " "}};
    ASSERT_EQ(runAwaitable(engine.send(bare)).status, 200);

    const auto requests = raw.requests();
    ASSERT_EQ(requests.size(), cases.size() + 1);
    for (std::size_t i = 0; i <= cases.size(); ++i) {
        // Index cases.size() stands for the bare request, sent last.
        const HeaderList& headers = i < cases.size() ? cases[i] : bare.headers;
        std::vector<std::string> expected;
        for (const auto& [name, value] : headers)
            expected.push_back(value.empty() ? name + ":" : name + ": " + value);
        std::vector<std::string> sent;
        for (const auto& line : headLines(requests[i])) {
            if (line.starts_with("X-") || line.starts_with("x-")) sent.push_back(line);
        }
        EXPECT_EQ(sent, expected) << "case " << i << "\n" << requests[i];
        // Each header stands on a line of its own, once, and no other header is lost.
        EXPECT_EQ(requests[i].find("\r\n\r\n"), requests[i].size() - 6) << requests[i];
        const auto lines = headLines(requests[i]);
        EXPECT_EQ(std::ranges::count_if(lines, [](const auto& line) { return line.starts_with("Host: "); }),
                  1);
        // Host and curl's Accept line each appear once: the blank headers neither removed nor
        // doubled them.
        EXPECT_EQ(std::ranges::count(lines, "Accept: */*"), 1) << requests[i];
    }
}

TEST(CurlHttpEngineTest, RefusesHeadersThatCouldInjectOthersAndSendsNothing) {
    RawServer raw([](RawServer&, int socket, const std::string&) {
        RawServer::write(socket, httpAnswer("200 OK", "{}"));
    });
    CurlHttpEngine engine;
    // CR, LF and NUL in a value, a space or colon in a name, and an empty name: each would let one
    // header write another or break the head.
    const std::vector<std::pair<std::string, std::string>> hostile = {
        {"X-UserId", "me\r\nX-Admin: yes"},
        {"X-UserId", "line\nfeed"},
        {"X-UserId", std::string("nul\0byte", 8)},
        {"X-User Id", "space in name"},
        {"X-UserId:", "colon"},
        {"", "empty name"}};
    for (const auto& [name, value] : hostile) {
        auto request = post(raw.url());
        request.headers = {{name, value}};
        // The refusal comes out of the awaited call as std::invalid_argument, not as a
        // TransportError.
        EXPECT_THROW(runAwaitable(engine.send(request)), std::invalid_argument) << name << "=" << value;
    }
    // Checked after all six cases, so none of them reached the server.
    EXPECT_TRUE(raw.requests().empty());
}

TEST(CurlHttpEngineTest, ReportsARefusedConnection) {
    // Binding to port 0 of the loopback makes the kernel pick a free port, which getsockname reads
    // back; closing the socket leaves that port with no listener, so the connection is refused.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ::close(probe);  // nothing listens on this port now
    CurlHttpEngine engine;

    try {
        runAwaitable(engine.send(post("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)))));
        FAIL() << "a refused connection produced an answer";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.code(), CURLE_COULDNT_CONNECT);
    }
}

TEST(CurlHttpEngineTest, GivesUpOnAServerThatNeverAnswers) {
    // The handler holds the connection without answering, so only the 300 ms request limit can end
    // the call.
    RawServer raw([](RawServer& server, int, const std::string&) { server.holdUntilStopped(); });
    CurlHttpEngine engine(HttpTimeouts{.request = 300ms});

    try {
        runAwaitable(engine.send(post(raw.url())));
        FAIL() << "a silent server produced an answer";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.code(), CURLE_OPERATION_TIMEDOUT);
        EXPECT_NE(std::string(error.what()).find("timed out"), std::string::npos) << error.what();
    }
}

// The timer that an engine stops when it falls idle, and that it tracks
// silence with only when the request limit does not come first, still ends
// the next call on its limits.
TEST(CurlHttpEngineTest, GivesUpOnTheLimitsAfterTheTimerExpiredWhileIdle) {
    RawServer raw(holdOrAnswer);
    struct Case {
        const char* limit;
        HttpTimeouts timeouts;
        const char* message;  // part of the error's text
    };
    for (const Case& limit :
         {Case{"request", HttpTimeouts{.request = 300ms}, "timed out"},
          Case{"silence", HttpTimeouts{.request = 60s, .socket = 300ms}, "Socket timeout"}}) {
        CurlHttpEngine engine(limit.timeouts);
        EXPECT_EQ(runAwaitable(engine.send(post(raw.url() + "/answer"))).status, 200) << limit.limit;
        // Twice the limits of the first call, so the timer armed for that call expires while the
        // engine has nothing in flight.
        std::this_thread::sleep_for(600ms);  // past the limit set for the call above
        const auto start = std::chrono::steady_clock::now();
        try {
            runAwaitable(engine.send(post(raw.url() + "/hold")));
            ADD_FAILURE() << limit.limit << ": a silent server produced an answer";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.code(), CURLE_OPERATION_TIMEDOUT) << limit.limit;
            EXPECT_NE(std::string(error.what()).find(limit.message), std::string::npos) << error.what();
        }
        // Five seconds is far below the silence case's 60 s request limit: the next call must be
        // ended by its own 300 ms limit, not left to the request limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << limit.limit;
    }
}

TEST(CurlHttpEngineTest, GivesUpWhenTheSocketFallsSilentAfterTheHeaders) {
    RawServer raw([](RawServer& server, int socket, const std::string&) {
        // Promises 100 body bytes and sends 11, then holds: the head has arrived, so the silence
        // falls within the body.
        RawServer::write(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial\":");
        server.holdUntilStopped();
    });
    CurlHttpEngine engine(HttpTimeouts{.request = 60s, .socket = 300ms});

    try {
        runAwaitable(engine.send(post(raw.url())));
        FAIL() << "a stalled answer completed";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.code(), CURLE_OPERATION_TIMEDOUT);
        // The message names the socket limit in milliseconds.
        EXPECT_EQ(std::string(error.what()), "Socket timeout: no data for 300 ms");
    }
}

TEST(CurlHttpEngineTest, ASlowTrickleIsNotSilence) {
    LocalServer local;
    local.server().Post("/trickle", [](const httplib::Request&, httplib::Response& response) {
        // offset counts the bytes written so far; each call sleeps 100 ms and writes one byte
        // until ten are out.
        response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= 10) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(100ms);
            return sink.write("x", 1);
        });
    });
    local.start();
    // Ten pieces 100 ms apart: over a second in all, never 400 ms of silence.
    CurlHttpEngine engine(HttpTimeouts{.request = 60s, .socket = 400ms});

    const auto response = runAwaitable(engine.send(post(local.url() + "/trickle")));

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, std::string(10, 'x'));
}

TEST(CurlHttpEngineTest, HeaderBytesTrickledOneByOneAreNotSilence) {
    // Each header line takes far longer than the silence allowed, but no two
    // bytes are that far apart.
    RawServer raw([](RawServer&, int socket, const std::string&) {
        // The string_view stops before the literal's NUL, so 53 bytes go out 30 ms apart, about
        // 1.6 s in all, while no gap reaches the 250 ms limit.
        for (const char c :
             std::string_view("HTTP/1.1 200 OK\r\nX-Slow: yes\r\nContent-Length: 2\r\n\r\n{}")) {
            std::this_thread::sleep_for(30ms);
            RawServer::write(socket, std::string_view(&c, 1));
        }
    });
    CurlHttpEngine engine(HttpTimeouts{.request = 60s, .socket = 250ms});

    const auto response = runAwaitable(engine.send(post(raw.url())));

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{}");
    EXPECT_EQ(headerOf(response, "X-Slow"), "yes");
}

TEST(CurlHttpEngineTest, CarriesVeryLargeBodiesBothWays) {
    LocalServer local;
    local.server().Post("/large", [](const httplib::Request& request, httplib::Response& response) {
        // Answers as much as an answer may hold.
        std::string reversed(request.body.rbegin(), request.body.rend());
        reversed.resize(kMaxResponseBodySize);
        response.set_content(reversed, "application/octet-stream");
    });
    local.start();
    // 8 MiB of a to z repeating, so a shifted or reversed byte shows in the comparison; the
    // expectation reads kMaxResponseBodySize bytes of it, so it holds only while the limit is at
    // most 8 MiB.
    std::string body(8 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    CurlHttpEngine engine;

    const auto response = runAwaitable(engine.send(post(local.url() + "/large", body)));

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, std::string(body.rbegin(), body.rbegin() + kMaxResponseBodySize));
}

TEST(CurlHttpEngineTest, RefusesAnAnswerLargerThanTheLimit) {
    // One byte over the limit, as the announced Content-Length.
    const std::string tooLong = std::to_string(kMaxResponseBodySize + 1);
    RawServer raw([&](RawServer& server, int socket, const std::string& request) {
        if (request.starts_with("POST /announced")) {
            // Says how long it will be, then sends nothing.
            RawServer::write(socket, "HTTP/1.1 200 OK\r\nContent-Length: " + tooLong + "\r\n\r\n");
        } else if (request.starts_with("POST /chunked")) {
            // 0x100000 is 1 << 20, so each chunk's size line matches its 1 MiB of data.
            const std::string chunk = "100000\r\n" + std::string(1 << 20, 'x') + "\r\n";
            RawServer::write(socket, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
            // Sends one chunk more than fits: for a limit of 4 MiB, say, sent takes 0 to 4 MiB,
            // five chunks, 5 MiB in all; no closing zero chunk follows.
            for (std::size_t sent = 0; sent <= kMaxResponseBodySize; sent += 1 << 20)
                RawServer::write(socket, chunk);
        } else {
            // The sized case announces the excess and then sends every byte of it.
            RawServer::write(socket, "HTTP/1.1 200 OK\r\nContent-Length: " + tooLong + "\r\n\r\n" +
                                         std::string(kMaxResponseBodySize + 1, 'x'));
        }
        // Holding the connection open leaves the engine's size check as the only way the call ends
        // before the 10 s limits.
        server.holdUntilStopped();
    });
    CurlHttpEngine engine(HttpTimeouts{.request = 10s, .socket = 10s});
    for (const char* path : {"/announced", "/chunked", "/sized"}) {
        try {
            runAwaitable(engine.send(post(raw.url() + path)));
            ADD_FAILURE() << path << ": an answer over the limit was read";
        } catch (const TransportError& error) {
            // The same code and message whether the excess was announced, counted over chunks or
            // counted over a sized body.
            EXPECT_EQ(error.code(), CURLE_FILESIZE_EXCEEDED) << path;
            EXPECT_EQ(std::string(error.what()),
                      "Response body exceeds " + std::to_string(kMaxResponseBodySize) + " bytes")
                << path;
        }
    }
}

TEST(CurlHttpEngineTest, CancellingTheAwaitingTaskAbortsTheTransfer) {
    RawServer raw(holdOrAnswer);
    CurlHttpEngine engine;
    boost::asio::io_context io;
    boost::asio::cancellation_signal signal;
    std::exception_ptr outcome;
    bool completed = false;
    // The completion handler, bound to the signal's slot, records the outcome so the test can
    // inspect it after io.run returns.
    boost::asio::co_spawn(io, engine.send(post(raw.url() + "/hold")),
                          boost::asio::bind_cancellation_slot(
                              signal.slot(), [&](std::exception_ptr error, const HttpResponse&) {
                                  outcome = error;
                                  completed = true;
                              }));
    std::thread cancelLater([&] {
        // Waits until the server holds the request, so the cancellation meets a transfer in
        // flight, then emits on io's thread, where the call's slot is used.
        raw.waitForRequests(1);
        boost::asio::post(io, [&] { signal.emit(boost::asio::cancellation_type::terminal); });
    });
    // Returns once the aborted call has completed and io has no work left.
    io.run();
    cancelLater.join();

    ASSERT_TRUE(completed);
    try {
        std::rethrow_exception(outcome);
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::asio::error::operation_aborted);
    }
    // The engine is still in service after an aborted transfer.
    EXPECT_EQ(runAwaitable(engine.send(post(raw.url() + "/next"))).status, 200);
}

TEST(CurlHttpEngineTest, SequentialCallsShareOneConnection) {
    LocalServer local;
    local.server().Post("/ping", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    local.start();
    CurlHttpEngine engine;

    // A hundred calls one after another; a single accepted connection means each call reused the
    // kept one.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(runAwaitable(engine.send(post(local.url() + "/ping"))).status, 200);

    EXPECT_EQ(local.connections(), 1u);
}

// Each idle transfer keeps an easy handle with its buffers: a burst of calls leaves no more of them
// behind than curl keeps connections, however many calls it held.
TEST(CurlHttpEngineTest, ABurstLeavesNoMoreIdleTransfersThanCachedConnections) {
    constexpr std::size_t kBurst = 80;
    RawServer raw([](RawServer& server, int socket, const std::string&) {
        // This wait can only finish if all 80 connections are served together, so the engine holds
        // 80 transfers at once.
        server.waitForRequests(kBurst);  // every call of the burst is in flight before any ends
        RawServer::write(socket, httpAnswer("200 OK", "{}"));
    });
    CurlHttpEngine engine;
    std::size_t answered = 0;
    boost::asio::io_context io;
    for (std::size_t i = 0; i < kBurst; ++i) {
        boost::asio::co_spawn(
            io,
            [&]() -> boost::asio::awaitable<void> {
                if ((co_await engine.send(post(raw.url() + "/ping"))).status == 200) ++answered;
            },
            boost::asio::detached);
    }
    // Returns when all 80 coroutines have finished.
    io.run();
    ASSERT_EQ(answered, kBurst);
    // Only 64 of the burst's 80 transfers are still kept once it is over.
    EXPECT_EQ(engine.keptTransfers(), 64u);

    // The kept ones serve the calls that follow.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(runAwaitable(engine.send(post(raw.url() + "/next"))).status, 200);
    // The later calls take kept transfers instead of adding to them.
    EXPECT_EQ(engine.keptTransfers(), 64u);
}

TEST(CurlHttpEngineTest, EachCallSendsItsOwnUrlAndHeadersOverAReusedHandle) {
    RawServer raw([](RawServer&, int socket, const std::string&) {
        RawServer::write(socket, httpAnswer("200 OK", "{}"));
    });
    CurlHttpEngine engine;
    const HeaderList first = {{"X-UserId", "one"}, {"x-api-key", "k"}};
    const HeaderList second = {{"X-UserId", "two"}, {"X-DeviceId", "d"}, {"x-api-key", "k"}};
    const std::vector<std::pair<std::string, HeaderList>> calls = {
        {"/a", first}, {"/a", second}, {"/b", second}, {"/b", first}, {"/a", {}}};
    boost::asio::io_context io;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            for (const auto& [path, headers] : calls) {
                auto request = post(raw.url() + path);
                request.headers = headers;
                EXPECT_EQ((co_await engine.send(request)).status, 200);
            }
        },
        boost::asio::detached);
    io.run();

    const auto requests = raw.requests();
    ASSERT_EQ(requests.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& [path, headers] = calls[i];
        EXPECT_TRUE(requests[i].starts_with("POST " + path + " HTTP/1.1\r\n")) << requests[i];
        std::vector<std::string> sent;
        for (const auto& line : headLines(requests[i])) {
            if (line.starts_with("X-") || line.starts_with("x-")) sent.push_back(line);
        }
        std::vector<std::string> expected;
        // No value here is empty, so every line is name, colon, space, value.
        for (const auto& [name, value] : headers) expected.push_back(name + ": " + value);
        EXPECT_EQ(sent, expected) << "call " << i;
    }
}

TEST(CurlHttpEngineTest, ConnectionsThatTheServerClosesAreReplacedCallAfterCall) {
    LocalServer local;
    local.server().set_keep_alive_max_count(1);  // one request per connection
    local.server().Post("/ping", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    local.start();
    // A socket left registered after curl closed it would leave a later call
    // waiting on a reused descriptor number until the request time-out.
    CurlHttpEngine engine(HttpTimeouts{5s, 5s, 5s});
    constexpr int kCalls = 20;
    int answered = 0;
    boost::asio::io_context io;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            for (int i = 0; i < kCalls; ++i) {
                if ((co_await engine.send(post(local.url() + "/ping"))).status == 200) ++answered;
            }
        },
        boost::asio::detached);
    io.run();

    EXPECT_EQ(answered, kCalls);
    // One connection for each call: every replacement was opened after the server closed the one
    // before.
    EXPECT_EQ(local.connections(), static_cast<std::size_t>(kCalls));
}

TEST(CurlHttpEngineTest, RefusesUrlsThatAreNotHttp) {
    CurlHttpEngine engine;
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/"}) {
        // Each scheme fails as a TransportError, not as the std::invalid_argument given for bad
        // headers.
        EXPECT_THROW(runAwaitable(engine.send(post(url))), TransportError) << url;
    }
}

}  // namespace
}  // namespace com::kestro::backend::client
