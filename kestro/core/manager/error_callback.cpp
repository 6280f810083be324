/*
 * Supplies ErrorCallback::empty, which makes a fresh observer that discards every failure handed
 * to it.
 */
#include "kestro/core/manager/error_callback.hpp"

namespace com::kestro::shared::core {

namespace {

class IgnoredErrors final : public ErrorCallback {
  public:
    void onError(Failure) override {}
};

}  // namespace

std::shared_ptr<ErrorCallback> ErrorCallback::empty() {
    return std::make_shared<IgnoredErrors>();
}

}  // namespace com::kestro::shared::core
