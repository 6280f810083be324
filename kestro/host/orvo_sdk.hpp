#pragma once

// The object a host application talks to: start the SDK, ask for verdicts, name the user. It passes
// requests on to the core's request object, OrvoSdk in kestro/core/manager/orvo_sdk.hpp.
//
// This header, and the ones it includes, need only the standard library: the SDK's implementation
// stays behind it, so a host file that includes it compiles about as fast as one that includes the
// standard headers its signatures use.

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kestro/host/check_completion.hpp"

namespace Tolvane {

/// The SDK manager that `initialize` builds; opaque to the host.
class OrvoSDKManager;

/// One instance per process (sharedOrvoSDK()), living until the process ends; it holds the current
/// SDK manager, absent until the first successful `initialize`.
///
/// Threads: `initialize`, `check` and `setUserId` run on the caller's thread and return without
/// waiting for the backend; registration, passes and completions happen on the SDK's own main thread
/// ("kestro-main"). They are meant for one caller at a time.
///
/// Errors: nothing is thrown to the host. Failures of a check reach its completion as an SDKError.
///
/// Progress lines ("SDK: ...") go to standard output, always. The SDK's debug log goes to standard
/// error while the core's logging is on, which `initialize` switches on (see README, Logging).
class OrvoSDK {
  public:
    using Params = std::map<std::string, std::any>;

    /// The process's instance, created on first use exactly once, without a manager.
    static OrvoSDK& sharedOrvoSDK();

    OrvoSDK(const OrvoSDK&) = delete;
    OrvoSDK& operator=(const OrvoSDK&) = delete;

    /// The current manager; null before the first successful `initialize`.
    std::shared_ptr<OrvoSDKManager> orvoSDKManager() const;

    /// Prints "SDK: Initialising iOS OrvoSDK...", builds a new manager over a new service provider
    /// (blocking while the device is described), makes it the current one and starts it: it registers
    /// the device in the background and, once registered, adds the mock-location check and runs a
    /// first pass. Switches the core's logging on. `params` is not read.
    ///
    /// An empty `apiBaseUrl` or `apiKey`, or any other failure while building, stores nothing (a
    /// later `check` answers notInitialized unless an earlier manager is current) and prints one
    /// line "SDK: Initialisation refused: <reason>" on standard error.
    ///
    /// A second call builds a complete new set and makes it current; earlier managers go on (kept
    /// for the process), so later requests reach every one of them.
    void initialize(const std::string& apiBaseUrl, const std::string& apiKey,
                    const std::optional<Params>& params = std::nullopt);

    /// Without a manager: calls `checkCompletion` once, before returning, with notInitialized, and
    /// prints nothing. Otherwise prints "SDK: Running checks..." and the application-bundle line,
    /// makes `checkCompletion` the receiver of every verdict and failure from now on, requests a pass
    /// and returns at once.
    ///
    /// Lifetime: the SDK keeps `checkCompletion` until the next `check` replaces it and calls it
    /// again, on its main thread, after every later pass that ends with a verdict or a failure,
    /// periodic passes included (every 5000 ms while the host is in the foreground). Whatever it captures
    /// must therefore stay valid until the next `check`, or be guarded: capture a std::weak_ptr to the
    /// receiving object (or values), never a raw `this` or a reference to something that may be
    /// destroyed first.
    void check(CheckCompletion checkCompletion);

    /// Hands the user identifier to the core; every later request carries it. Works before
    /// `initialize` too: the manager takes it when it starts. An identifier that cannot travel as a
    /// header value (a control character, or longer than 4096 bytes) is refused with a line on standard
    /// error ("SDK: User id refused: ..."), and the previous one stays.
    void setUserId(std::string id);

  private:
    OrvoSDK();
    ~OrvoSDK();

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace Tolvane
