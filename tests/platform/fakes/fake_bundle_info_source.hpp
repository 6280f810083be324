#pragma once

// Bundle information set by the test. Set `info` before handing the source to the code under test,
// or guard later changes yourself: reads take no lock.

#include "kestro/platform/bundle/bundle_info.hpp"

namespace com::kestro::platform::testing {

class FakeBundleInfoSource final : public BundleInfoSource {
  public:
    FakeBundleInfoSource() = default;
    explicit FakeBundleInfoSource(BundleInfo value) : info(std::move(value)) {}

    BundleInfo mainBundle() const override { return info; }

    BundleInfo info;
};

}  // namespace com::kestro::platform::testing
