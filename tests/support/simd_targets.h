#pragma once

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <string>

namespace chromaloom::testing {

// A test of code that chooses its SIMD target at run time, run once for each
// target this CPU has: instantiate with
// ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()) and SimdTargetName.
class PerSimdTarget : public ::testing::TestWithParam<std::int64_t> {
protected:
    void SetUp() override { hwy::SetSupportedTargetsForTest(GetParam()); }
    void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

inline std::string SimdTargetName(const ::testing::TestParamInfo<std::int64_t>& info) {
    return hwy::TargetName(info.param);
}

} // namespace chromaloom::testing
