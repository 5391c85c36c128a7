// The stretched sample-sequence node: its properties, notes that follow the host's beat
// position, fades at starts in the middle of a note, restarts, locates and stops, loops, end
// points and the stretch itself.
#include "NodeTestSupport.h"

#include "engine/BeatClock.h"
#include "engine/nodes/StereoSampleSeqNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace revura::test
{
namespace
{
using Object = elem::js::Object;
using Array = elem::js::Array;
using Value = elem::js::Value;

/** A node at a low rate (1 beat = 500 frames at 120 bpm, fades of 8 frames), a sample whose
    left frame i is i + 1 and right -(i + 1), and a host transport advanced block by block. */
struct SeqRig
{
    static constexpr std::size_t block = 100;

    explicit SeqRig (double rate = 1000.0, std::size_t sampleFrames = 3000) : sampleRate (rate), node (1, rate, static_cast<int> (block))
    {
        std::vector<float> left (sampleFrames), right (sampleFrames);
        for (std::size_t i = 0; i < sampleFrames; ++i)
        {
            left[i] = static_cast<float> (i + 1);
            right[i] = -static_cast<float> (i + 1);
        }
        const float* channels[] = { left.data(), right.data() };
        resources.add ("loop", std::make_shared<elem::AudioBufferResource> (channels, 2, sampleFrames));
    }

    int set (const std::string& key, Value value) { return node.setProperty (key, value, resources); }

    void stretch (Object extra = {}, double sampleBpm = 120.0, double shift = 0.0)
    {
        extra.insert_or_assign ("path", "loop");
        extra.insert_or_assign ("sampleBpm", sampleBpm);
        extra.insert_or_assign ("shift", shift);
        ASSERT_EQ (set ("stretchInfo", Value (std::move (extra))), elem::ReturnCode::Ok);
    }

    void sequence (const std::vector<std::pair<double, double>>& events, double lengthBeats)
    {
        Array seq;
        for (const auto& [time, value] : events)
            seq.push_back (Object { { "time", time }, { "value", value } });
        ASSERT_EQ (set ("seqInfo", Value (Object { { "seq", seq }, { "sequenceLengthInBeats", lengthBeats } })), elem::ReturnCode::Ok);
    }

    /** Plays frames from the host position given (in frames at 120 bpm), block by block, and
        returns the left output; the right one is checked to mirror it. */
    std::vector<float> play (std::size_t frames, bool playing = true)
    {
        std::vector<float> left;
        for (std::size_t done = 0; done < frames; done += block)
        {
            const auto beats = static_cast<float> (samplesToBeats (static_cast<double> (hostFrame), 120.0, sampleRate));
            const auto out = runBlock (node, { { beats }, { 120.0f }, { playing ? 1.0f : 0.0f } }, 2, block);
            for (std::size_t i = 0; i < block; ++i)
                EXPECT_EQ (out[1][i], -out[0][i]) << hostFrame + i;
            left.insert (left.end(), out[0].begin(), out[0].end());
            hostFrame += block;
        }
        return left;
    }

    double sampleRate;
    std::size_t hostFrame = 0;
    elem::SharedResourceMap resources;
    StereoSampleSeqNode<float> node;
};

float sampleAt (std::size_t frame) { return static_cast<float> (frame + 1); }

TEST (SampleSeqStretch, properties_are_checked_and_an_unknown_sample_changes_nothing)
{
    SeqRig rig;
    const Object valid { { "path", "loop" }, { "sampleBpm", 120.0 }, { "shift", 0.0 } };
    const auto with = [&] (const char* key, Value value) {
        auto copy = valid;
        copy.insert_or_assign (key, std::move (value));
        return Value (copy);
    };
    const auto without = [&] (const char* key) {
        auto copy = valid;
        copy.erase (key);
        return Value (copy);
    };
    struct Case
    {
        const char* what;
        const char* key;
        Value value;
        int code;
    };
    const std::vector<Case> cases {
        { "stretchInfo as text", "stretchInfo", Value ("loop"), elem::ReturnCode::InvalidPropertyType },
        { "no path", "stretchInfo", without ("path"), elem::ReturnCode::InvalidPropertyValue },
        { "path not text", "stretchInfo", with ("path", 3.0), elem::ReturnCode::InvalidPropertyValue },
        { "no sampleBpm", "stretchInfo", without ("sampleBpm"), elem::ReturnCode::InvalidPropertyValue },
        { "no shift", "stretchInfo", without ("shift"), elem::ReturnCode::InvalidPropertyValue },
        { "loop of no length", "stretchInfo", with ("loopPoints", Object { { "startBeat", 4.0 }, { "endBeat", 4.0 } }), elem::ReturnCode::InvalidPropertyValue },
        { "loop without end", "stretchInfo", with ("loopPoints", Object { { "startBeat", 4.0 } }), elem::ReturnCode::InvalidPropertyValue },
        { "end as text", "stretchInfo", with ("endPosBeats", "4"), elem::ReturnCode::InvalidPropertyValue },
        { "unknown sample", "stretchInfo", with ("path", "nothing loaded"), elem::ReturnCode::Ok },
        { "seqInfo as text", "seqInfo", Value ("x"), elem::ReturnCode::InvalidPropertyType },
        { "seq as object", "seqInfo", Value (Object { { "seq", Object {} }, { "sequenceLengthInBeats", 4.0 } }), elem::ReturnCode::InvalidPropertyType },
        { "no seq", "seqInfo", Value (Object { { "sequenceLengthInBeats", 4.0 } }), elem::ReturnCode::InvalidPropertyValue },
        { "length 0", "seqInfo", Value (Object { { "seq", Array {} }, { "sequenceLengthInBeats", 0.0 } }), elem::ReturnCode::InvalidPropertyValue },
        { "event without time", "seqInfo", Value (Object { { "seq", Array { Object { { "value", 1.0 } } } }, { "sequenceLengthInBeats", 4.0 } }), elem::ReturnCode::InvalidPropertyValue },
        { "fade as text", "fadeInMs", Value ("8"), elem::ReturnCode::InvalidPropertyType },
        { "negative fade", "fadeOutMs", Value (-1.0), elem::ReturnCode::InvalidPropertyValue },
        { "fade-out beyond 10 s", "fadeOutMs", Value (10000.5), elem::ReturnCode::InvalidPropertyValue },
        { "fade-in beyond 10 s", "fadeInMs", Value (1.0e300), elem::ReturnCode::InvalidPropertyValue },
        { "fade-out of 10 s", "fadeOutMs", Value (10000.0), elem::ReturnCode::Ok },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rig.set (c.key, c.value), c.code) << c.what;

    // The unknown sample was accepted but queued nothing: no note sounds.
    rig.sequence ({ { 0.0, 1.0 } }, 4.0);
    EXPECT_EQ (rig.play (300), std::vector<float> (300, 0.0f));
}

TEST (SampleSeqStretch, at_the_samples_own_tempo_the_output_is_the_sample_restarted_at_every_note_with_the_old_note_faded)
{
    SeqRig rig;
    rig.stretch();
    rig.sequence ({ { 0.0, 1.0 } }, 4.0); // a note every 2,000 frames
    const auto out = rig.play (2400);

    for (std::size_t i = 0; i < 2000; i += 7)
        ASSERT_EQ (out[i], sampleAt (i)) << i;
    // The restart: the new note from its start, plus the old one's continuation fading over 8 frames.
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_NEAR (out[2000 + k], sampleAt (k) + sampleAt (2000 + k) * (1.0f - static_cast<float> (k) / 8.0f), 1.0e-2f) << k;
    for (std::size_t k = 8; k < 400; k += 11)
        EXPECT_EQ (out[2000 + k], sampleAt (k));
}

TEST (SampleSeqStretch, starting_inside_a_note_fades_in_at_the_matching_offset_and_starting_on_an_event_does_not)
{
    SeqRig rig;
    rig.stretch();
    rig.sequence ({ { 0.0, 1.0 }, { 3.0, 0.0 } }, 4.0);
    rig.hostFrame = 500; // one beat into the note
    const auto out = rig.play (200);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_NEAR (out[i], sampleAt (500 + i) * static_cast<float> (i) / 8.0f, 1.0e-3f) << i;
    for (std::size_t i = 8; i < 200; i += 9)
        EXPECT_EQ (out[i], sampleAt (500 + i));

    // The note ends at beat 3 (frame 1,500) with a fade of its continuation.
    rig.hostFrame = 1400;
    rig.node.setProperty ("fadeOutMs", Value (0.0), rig.resources);
    const auto later = rig.play (200);
    EXPECT_EQ (later[150], 0.0f);
}

TEST (SampleSeqStretch, a_locate_fades_the_note_out_and_restarts_at_the_new_position)
{
    SeqRig rig;
    rig.stretch();
    rig.sequence ({ { 0.0, 1.0 } }, 4.0);
    rig.play (300);
    rig.hostFrame = 1000; // the host jumps two beats on
    const auto out = rig.play (100);
    for (std::size_t i = 0; i < 8; ++i)
    {
        const auto fadeIn = sampleAt (1000 + i) * static_cast<float> (i) / 8.0f;
        const auto fadeOut = sampleAt (300 + i) * (1.0f - static_cast<float> (i) / 8.0f);
        EXPECT_NEAR (out[i], fadeIn + fadeOut, 1.0e-2f) << i;
    }
    EXPECT_EQ (out[50], sampleAt (1050));
}

// Fades longer than the notes: each note that ends fades out over the whole fadeOutMs, and the
// fade of the note before it, quieter by then, gives way instead of the note being cut.
TEST (SampleSeqStretch, a_note_that_ends_while_an_earlier_one_fades_out_fades_out_itself)
{
    SeqRig rig;
    rig.stretch();
    rig.sequence ({ { 0.0, 1.0 }, { 0.2, 1.0 }, { 0.4, 1.0 } }, 4.0); // note-ons at frames 0, 100 and 200
    rig.set ("fadeOutMs", Value (150.0));
    const auto out = rig.play (400);

    const auto fadingOut = [] (std::size_t position, std::size_t played) { return sampleAt (position) * (1.0f - static_cast<float> (played) / 150.0f); };
    EXPECT_NEAR (out[150], sampleAt (50) + fadingOut (150, 50), 1.0e-2f);
    for (std::size_t i = 8; i < 150; i += 7)
        EXPECT_NEAR (out[200 + i], sampleAt (i) + fadingOut (100 + i, i), 1.0e-2f) << 200 + i;
    EXPECT_EQ (out[360], sampleAt (160));
}

// The fade that gives way ends over a short ramp, not in one frame: a constant sample played as
// notes 100 ms apart with fades of 150 ms (copied, and stretched) moves by no more than its own
// fades' slopes from frame to frame, but for the +1 of each note-on.
TEST (SampleSeqStretch, a_fade_that_gives_way_to_a_newer_one_ends_without_a_step)
{
    constexpr double rate = 48000.0;
    constexpr std::size_t block = 128;
    for (const double sampleBpm : { 120.0, 100.0 })
    {
        StereoSampleSeqNode<float> node (1, rate, static_cast<int> (block));
        elem::SharedResourceMap resources;
        const std::vector<float> ones (static_cast<std::size_t> (2 * rate), 1.0f);
        resources.add ("ones", std::make_shared<elem::AudioBufferResource> (ones));
        ASSERT_EQ (node.setProperty ("stretchInfo", Value (Object { { "path", "ones" }, { "sampleBpm", sampleBpm }, { "shift", 0.0 } }), resources), elem::ReturnCode::Ok);
        Array seq;
        for (int note = 0; note < 6; ++note)
            seq.push_back (Object { { "time", 0.2 * note }, { "value", 1.0 } });
        ASSERT_EQ (node.setProperty ("seqInfo", Value (Object { { "seq", seq }, { "sequenceLengthInBeats", 4.0 } }), resources), elem::ReturnCode::Ok);
        ASSERT_EQ (node.setProperty ("fadeOutMs", Value (150.0), resources), elem::ReturnCode::Ok);

        std::vector<float> out;
        for (std::size_t done = 0; done < static_cast<std::size_t> (0.6 * rate); done += block)
        {
            const auto beats = static_cast<float> (samplesToBeats (static_cast<double> (done), 120.0, rate));
            const auto result = runBlock (node, { { beats }, { 120.0f }, { 1.0f } }, 2, block);
            out.insert (out.end(), result[0].begin(), result[0].end());
        }
        // From the third note on, two fades overlap when a note begins.
        for (std::size_t i = 9601; i < out.size(); ++i)
        {
            const bool noteOn = i % 4800 == 0;
            EXPECT_NEAR (out[i] - out[i - 1], noteOn ? 1.0f : 0.0f, 0.01f) << "sample bpm " << sampleBpm << ", frame " << i;
            if (HasFailure())
                break;
        }
    }
}

TEST (SampleSeqStretch, stopping_the_host_fades_the_sound_out)
{
    SeqRig rig;
    rig.stretch();
    rig.sequence ({ { 0.0, 1.0 } }, 4.0);
    rig.node.setProperty ("fadeOutMs", Value (20.0), rig.resources);
    rig.play (200);
    const auto out = rig.play (100, false);
    for (std::size_t i = 0; i < 20; ++i)
        EXPECT_NEAR (out[i], sampleAt (200 + i) * (1.0f - static_cast<float> (i) / 20.0f), 1.0e-2f) << i;
    EXPECT_EQ (std::vector<float> (out.begin() + 20, out.end()), std::vector<float> (80, 0.0f));
}

TEST (SampleSeqStretch, loop_points_repeat_their_span_and_an_end_point_ends_the_note)
{
    {
        SeqRig rig;
        rig.stretch (Object { { "loopPoints", Object { { "startBeat", 0.5 }, { "endBeat", 1.0 } } } });
        rig.sequence ({ { 0.0, 1.0 } }, 8.0);
        const auto out = rig.play (1200);
        for (std::size_t i = 0; i < 500; i += 13)
            EXPECT_EQ (out[i], sampleAt (i));
        for (std::size_t i = 500; i < 1200; i += 13)
            EXPECT_EQ (out[i], sampleAt (250 + (i - 250) % 250)) << i;
    }
    {
        SeqRig rig;
        rig.stretch (Object { { "endPosBeats", 1.0 }, { "startPosBeats", 0.5 } });
        rig.sequence ({ { 0.0, 1.0 } }, 8.0);
        const auto out = rig.play (400);
        EXPECT_EQ (out[0], sampleAt (250));
        EXPECT_EQ (out[249], sampleAt (499));
        EXPECT_EQ (std::vector<float> (out.begin() + 250, out.end()), std::vector<float> (150, 0.0f));
    }
}

TEST (SampleSeqStretch, without_three_inputs_or_a_sequence_it_is_silent)
{
    SeqRig rig;
    rig.stretch();
    EXPECT_EQ (rig.play (200), std::vector<float> (200, 0.0f)); // no sequence yet
    rig.sequence ({ { 0.0, 1.0 } }, 4.0);
    EXPECT_EQ (runBlock (rig.node, { { 0.0f }, { 120.0f } }, 2, SeqRig::block)[0], std::vector<float> (SeqRig::block, 0.0f));
}

TEST (SampleSeqStretch, a_position_or_tempo_that_is_not_a_number_plays_nothing_and_playback_then_resumes)
{
    SeqRig rig;
    rig.stretch();
    rig.sequence ({ { 0.0, 1.0 } }, 4.0);
    rig.node.setProperty ("fadeOutMs", Value (0.0), rig.resources);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (runBlock (rig.node, { { nan }, { 120.0f }, { 1.0f } }, 2, SeqRig::block)[0], std::vector<float> (SeqRig::block, 0.0f));
    const auto out = runBlock (rig.node, { { 0.5f }, { nan }, { 1.0f } }, 2, SeqRig::block)[0]; // a NaN tempo counts as 120
    EXPECT_EQ (out[50], sampleAt (300));
}

/** A 441 Hz tone of toneSeconds (then silence) at 44.1 kHz, tempo sampleBpm, played as one long
    note for 1.5 s under a host at hostBpm; afterFirstBlock runs once, after the first block. */
std::vector<float> playTone (double toneSeconds, double sampleBpm, double hostBpm, const std::function<void (SeqRig&, const std::vector<float>&)>& afterFirstBlock = {})
{
    constexpr double rate = 44100.0;
    SeqRig rig (rate);
    std::vector<float> tone (3 * 44100, 0.0f);
    for (std::size_t i = 0; i < static_cast<std::size_t> (toneSeconds * rate); ++i)
        tone[i] = static_cast<float> (0.5 * std::sin (2.0 * std::numbers::pi * 441.0 * static_cast<double> (i) / rate));
    const float* channels[] = { tone.data() };
    rig.resources.add ("tone", std::make_shared<elem::AudioBufferResource> (channels, 1, tone.size()));
    EXPECT_EQ (rig.set ("stretchInfo", Value (Object { { "path", "tone" }, { "sampleBpm", sampleBpm }, { "shift", 0.0 } })), elem::ReturnCode::Ok);
    rig.sequence ({ { 0.0, 1.0 } }, 64.0);

    std::vector<float> out;
    for (std::size_t done = 0; done < 66150; done += SeqRig::block)
    {
        const auto beats = static_cast<float> (samplesToBeats (static_cast<double> (done), hostBpm, rate));
        const auto block = runBlock (rig.node, { { beats }, { static_cast<float> (hostBpm) }, { 1.0f } }, 2, SeqRig::block);
        out.insert (out.end(), block[0].begin(), block[0].end());
        if (done == 0 && afterFirstBlock)
            afterFirstBlock (rig, block[0]);
    }
    return out;
}

double rmsBetween (const std::vector<float>& out, double from, double to)
{
    double sum = 0.0;
    const auto a = static_cast<std::size_t> (from * 44100.0), b = static_cast<std::size_t> (to * 44100.0);
    for (auto i = a; i < b; ++i)
        sum += static_cast<double> (out[i]) * out[i];
    return std::sqrt (sum / static_cast<double> (b - a));
}

TEST (SampleSeqStretch, a_sample_at_half_the_host_tempo_plays_twice_as_fast_at_its_own_pitch)
{
    // One second of tone at 60 bpm under a host at 120 bpm ends after half a second and keeps
    // its pitch.
    const auto out = playTone (1.0, 60.0, 120.0);
    EXPECT_GT (rmsBetween (out, 0.05, 0.48), 0.2);
    EXPECT_LT (rmsBetween (out, 0.6, 1.5), 0.01);

    int crossings = 0;
    for (std::size_t i = 13230; i < 22050; ++i)
        crossings += out[i] <= 0.0f && out[i + 1] > 0.0f ? 1 : 0;
    EXPECT_NEAR (crossings, 88, 3); // 441 Hz over 0.2 s
}

TEST (SampleSeqStretch, a_host_tempo_that_changes_the_stretch_is_followed_on_the_audio_thread_alone)
{
    // Half a second of tone at 120 bpm under a host at 60 bpm plays at half speed (after the
    // 40 ms a stretched note takes when the host starts), so it lasts a second, without the
    // message thread doing anything.
    const auto out = playTone (0.5, 120.0, 60.0);
    EXPECT_LT (rmsBetween (out, 0.0, 0.035), 0.01);
    EXPECT_GT (rmsBetween (out, 0.05, 1.0), 0.3);
    EXPECT_LT (rmsBetween (out, 1.1, 1.5), 0.01);
}

TEST (SampleSeqStretch, stretched_notes_do_not_click_at_starts_restarts_locates_or_tempo_changes)
{
    // A 441 Hz tone with a 5 ms rise, at 100 bpm, played as notes at beats 0 and 2 (a restart
    // over the sounding note) and 5 of a 6-beat sequence, at 120 bpm with a locate at 1.5 s, a
    // tempo step at 2.5 s and a glide after 3 s.
    constexpr double rate = 48000.0;
    constexpr std::size_t block = 128;
    StereoSampleSeqNode<float> node (1, rate, static_cast<int> (block));
    elem::SharedResourceMap resources;
    std::vector<float> tone (static_cast<std::size_t> (4 * rate));
    for (std::size_t i = 0; i < tone.size(); ++i)
    {
        const auto rise = std::min (1.0, static_cast<double> (i) / (0.005 * rate));
        tone[i] = static_cast<float> (0.5 * (0.5 - 0.5 * std::cos (std::numbers::pi * rise)) * std::sin (2.0 * std::numbers::pi * 441.0 * static_cast<double> (i) / rate));
    }
    const float* channels[] = { tone.data() };
    resources.add ("tone", std::make_shared<elem::AudioBufferResource> (channels, 1, tone.size()));
    ASSERT_EQ (node.setProperty ("stretchInfo", Value (Object { { "path", "tone" }, { "sampleBpm", 100.0 }, { "shift", 0.0 } }), resources), elem::ReturnCode::Ok);
    Array seq { Object { { "time", 0.0 }, { "value", 1.0 } }, Object { { "time", 2.0 }, { "value", 1.0 } }, Object { { "time", 5.0 }, { "value", 1.0 } } };
    ASSERT_EQ (node.setProperty ("seqInfo", Value (Object { { "seq", seq }, { "sequenceLengthInBeats", 6.0 } }), resources), elem::ReturnCode::Ok);

    std::vector<float> out;
    double beats = 0.0;
    for (std::size_t b = 0; b * block < static_cast<std::size_t> (4.0 * rate); ++b)
    {
        const auto seconds = static_cast<double> (b * block) / rate;
        if (b == static_cast<std::size_t> (1.5 * rate) / block)
            beats += 1.37;
        const auto tempo = seconds < 2.5 ? 120.0 : seconds < 3.0 ? 90.0 : 90.0 + 40.0 * (seconds - 3.0);
        const auto result = runBlock (node, { { static_cast<float> (beats) }, { static_cast<float> (tempo) }, { 1.0f } }, 2, block);
        out.insert (out.end(), result[0].begin(), result[0].end());
        beats += samplesToBeats (static_cast<double> (block), tempo, rate);
    }

    // The tone's own second differences reach 0.5 x (2 pi 441 / 48000)^2 = 0.0017; a click
    // (a step of the waveform) shows far above.
    const auto smooth = 0.5f * static_cast<float> (std::pow (2.0 * std::numbers::pi * 441.0 / rate, 2.0));
    float roughest = 0.0f;
    std::size_t roughestAt = 0;
    for (std::size_t i = 2; i < out.size(); ++i)
        if (const auto step = std::abs (out[i] - 2.0f * out[i - 1] + out[i - 2]); step > roughest)
        {
            roughest = step;
            roughestAt = i;
        }
    EXPECT_LT (roughest, 3.0f * smooth) << "at " << static_cast<double> (roughestAt) / rate << " s";
    float loudest = 0.0f;
    for (const auto x : out)
        loudest = std::max (loudest, std::abs (x));
    EXPECT_GT (loudest, 0.45f);
}
} // namespace
} // namespace revura::test
