// The spectrum node: its size property, the packed spectrum it sends and when it sends one.
#include "NodeTestSupport.h"

#include "engine/nodes/FftNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace revura::test
{
namespace
{
// A period of size / bin samples gives exactly bin cycles per frame of size samples; for bin 37
// and size 1,024 the peak falls on entry 37.
std::vector<float> sineAtBin (double bin, std::size_t size, std::size_t frames)
{
    std::vector<float> x (frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float> (std::sin (2.0 * std::numbers::pi * bin * static_cast<double> (i) / static_cast<double> (size)));
    return x;
}

// Entries 1 to size−2 are scanned, leaving out the last. Entry 0 starts as the best and stays so
// only if nothing beats it, and on a tie the lower index is kept.
std::size_t loudestEntry (const elem::js::Object& data)
{
    const auto& real = data.at ("real").getFloat32Array();
    const auto& imag = data.at ("imag").getFloat32Array();
    std::size_t best = 0;
    for (std::size_t k = 1; k + 1 < real.size(); ++k)
        if (std::hypot (real[k], imag[k]) > std::hypot (real[best], imag[best]))
            best = k;
    return best;
}

TEST (FftNode, size_must_be_a_power_of_two_from_256_to_8192)
{
    RevuraFFTNode<float> node (1, 48000.0, 512);
    for (const auto size : { 256.0, 8192.0, 512.9 })
        EXPECT_EQ (node.setProperty ("size", elem::js::Value (size)), elem::ReturnCode::Ok) << size;
    for (const auto size : { 128.0, 1000.0, 16384.0, 0.0, -1024.0, std::nan ("") })
        EXPECT_EQ (node.setProperty ("size", elem::js::Value (size)), elem::ReturnCode::InvalidPropertyValue) << size;
    // A number passed as text is a type error, not a value error, as is a number for the text
    // property "name".
    EXPECT_EQ (node.setProperty ("size", elem::js::Value ("1024")), elem::ReturnCode::InvalidPropertyType);
    EXPECT_EQ (node.setProperty ("name", elem::js::Value (3.0)), elem::ReturnCode::InvalidPropertyType);
    EXPECT_EQ (node.getProperties().at ("size").getNumber(), 512.9);
}

TEST (FftNode, a_sine_peaks_at_its_bin_and_frames_follow_without_overlap)
{
    RevuraFFTNode<float> node (1, 48000.0, 512);
    node.setProperty ("name", elem::js::Value ("analyser"));
    EventLog log;

    // 2,048 samples go in as four blocks of 512, and each block's output must equal its input.
    const auto input = sineAtBin (37.0, 1024, 2048);
    for (std::size_t start = 0; start < input.size(); start += 512)
    {
        const std::vector<float> chunk (input.begin() + static_cast<std::ptrdiff_t> (start), input.begin() + static_cast<std::ptrdiff_t> (start + 512));
        EXPECT_EQ (runBlock (node, { chunk }, 1, 512)[0], chunk);
    }
    node.processEvents (log.handler);
    node.processEvents (log.handler);
    node.processEvents (log.handler); // nothing left: two frames of 1,024 were taken
    // Frames are taken without overlap: 2,048 samples at the 1,024 frame size give exactly two
    // events.
    ASSERT_EQ (log.events.size(), 2u);
    for (const auto& [type, payload] : log.events)
    {
        EXPECT_EQ (type, "fft");
        EXPECT_EQ (payload.getObject().at ("source").getString(), "analyser");
        const auto& data = payload.getObject().at ("data").getObject();
        // 1,024 / 2 + 1 gives 513 entries, and the last real entry is 0 because entry 0 carries
        // that term, as the next test shows.
        EXPECT_EQ (data.at ("real").getFloat32Array().size(), 513u);
        EXPECT_EQ (data.at ("imag").getFloat32Array().size(), 513u);
        EXPECT_EQ (loudestEntry (data), 37u);
        EXPECT_EQ (data.at ("real").getFloat32Array()[512], 0.0f);
    }
}

TEST (FftNode, entry_zero_packs_dc_as_real_and_nyquist_as_imaginary)
{
    // The size is set to 256 to match the 256-sample block, so each runBlock below fills exactly
    // one frame.
    RevuraFFTNode<float> node (1, 48000.0, 256);
    node.setProperty ("size", elem::js::Value (256));
    EventLog log;

    runBlock (node, { std::vector<float> (256, 0.5f) }, 1, 256);
    std::vector<float> alternating (256);
    for (std::size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = i % 2 == 0 ? 1.0f : -1.0f;
    runBlock (node, { alternating }, 1, 256);
    node.processEvents (log.handler);
    node.processEvents (log.handler);
    ASSERT_EQ (log.events.size(), 2u);

    const auto& constant = log.events[0].second.getObject().at ("data").getObject();
    // The constant frame peaks at entry 0, with its real part holding the DC term and its
    // imaginary part near zero.
    EXPECT_EQ (loudestEntry (constant), 0u);
    EXPECT_NEAR (constant.at ("real").getFloat32Array()[0], 0.5f * 0.35875f * 255.0f, 1.0f);
    EXPECT_NEAR (constant.at ("imag").getFloat32Array()[0], 0.0f, 1.0e-3f);
    EXPECT_TRUE (log.events[0].second.getObject().at ("source").isNull()); // an unnamed node

    const auto& nyquist = log.events[1].second.getObject().at ("data").getObject();
    EXPECT_NEAR (nyquist.at ("imag").getFloat32Array()[0], 0.35875f * 255.0f, 1.0f);
    EXPECT_NEAR (nyquist.at ("real").getFloat32Array()[0], 0.0f, 1.0e-3f);
}

TEST (FftNode, nothing_is_sent_before_a_whole_frame_and_without_input_the_output_is_silent)
{
    RevuraFFTNode<float> node (1, 48000.0, 512);
    EventLog log;
    // With no input channels, the block's output is all zeros.
    EXPECT_EQ (runBlock (node, {}, 1, 512)[0], std::vector<float> (512, 0.0f));
    node.processEvents (log.handler);
    // These 1,023 samples fall one short of a 1,024 frame, so nothing is sent until the single
    // extra sample completes the frame across the block boundary.
    runBlock (node, { std::vector<float> (1023, 0.25f) }, 1, 1023);
    node.processEvents (log.handler);
    EXPECT_TRUE (log.events.empty());
    runBlock (node, { std::vector<float> (1, 0.25f) }, 1, 1);
    node.processEvents (log.handler);
    EXPECT_EQ (log.events.size(), 1u);
}

TEST (FftNode, the_same_size_again_keeps_what_is_buffered_and_a_smaller_size_zeroes_the_last_entry)
{
    RevuraFFTNode<float> node (1, 48000.0, 512);
    EventLog log;
    node.setProperty ("size", elem::js::Value (2048));
    runBlock (node, { sineAtBin (300.0, 2048, 2048) }, 1, 2048);
    // Setting the size it already has must not discard the full frame buffered above; that frame
    // still produces the event checked below.
    node.setProperty ("size", elem::js::Value (2048));
    node.processEvents (log.handler);
    ASSERT_EQ (log.events.size(), 1u);

    // At size 256 the spectrum has 256 / 2 + 1 = 129 entries; entry 128 is zeroed, and the bin-20
    // sine peaks at entry 20.
    node.setProperty ("size", elem::js::Value (256));
    runBlock (node, { sineAtBin (20.0, 256, 256) }, 1, 256);
    node.processEvents (log.handler);
    ASSERT_EQ (log.events.size(), 2u);
    const auto& data = log.events[1].second.getObject().at ("data").getObject();
    EXPECT_EQ (data.at ("real").getFloat32Array().size(), 129u);
    EXPECT_EQ (data.at ("real").getFloat32Array()[128], 0.0f);
    EXPECT_EQ (loudestEntry (data), 20u);
}

} // namespace
} // namespace revura::test
