#include <objbase.h>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "com_apartment_probe.h"
#include "wic_export_test.h"

namespace tavimero::testing {

namespace {

// With a file that decodes, and with one that fails half-way.
class WicDecodeApartment : public WicExportTest,
                           public ::testing::WithParamInterface<std::tuple<Apartment, bool>> {};

// Each on a fresh thread, which the JVM might equally have put into COM before.
TEST_P(WicDecodeApartment, ThreadKeepsItsApartment) {
    const auto& [before, decodable] = GetParam();
    const std::filesystem::path& file = decodable ? gradient30x20Png() : textFile();  // written before any hook
    const ComCallRecorder comCalls;

    onThreadIn(before, [&] {
        const std::optional<PixelArray> result = decode(file, 0);
        EXPECT_EQ(result.has_value(), decodable);
        if (result) { EXPECT_EQ(result->pixels, opaque(gradientPixels())); }
    });
    expectOwnJoinAndLeave(comCalls, before, COINIT_MULTITHREADED);
}

INSTANTIATE_TEST_SUITE_P(Before, WicDecodeApartment,
                         ::testing::Combine(::testing::Values(Apartment::none, Apartment::multithreaded,
                                                              Apartment::singleThreaded),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Apartment, bool>>& info) {
                             return apartmentName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_decoding" : "_failing");
                         });

}  // namespace

}  // namespace tavimero::testing
