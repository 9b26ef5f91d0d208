// lyrovant-bench-render: offline rendering against Rubber Band's own command-line tool.
//
//   lyrovant-bench-render [ROUNDS]
//
// Renders a generated 30 s song at five speed/pitch settings, each as a whole process:
// lyrovant-render (one stretcher in Rubber Band's offline mode with the playback chain's engine and
// options), lyrovant-render --chain (the real-time playback chain, block by block), `rubberband -3`
// with its default options, and `rubberband -3` with the options the program's stretcher uses
// (formants kept, high-quality pitch, centre focus): the same work at the same quality. The programs take
// turns within each round, in an order that rotates, so that the load of a shared machine falls on
// all of them alike; the figures are medians over the rounds, of wall time (what the target is
// about) and of the process's own CPU time (steadier while other programs load the machine).
// Target: lyrovant-render at most the time of `rubberband -3`.

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;

/** A song-like signal: partials with vibrato, a beat of noise bursts and a bass line. Fixed seed. */
juce::AudioBuffer<float> makeSong (double seconds)
{
    const int n = (int) (seconds * kRate);
    juce::AudioBuffer<float> b (2, n);
    juce::Random random (4321);
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        const double root = (int) (t / 2.0) % 2 == 0 ? 220.0 : 196.0;
        double v = 0.0;
        for (int k = 1; k <= 6; ++k)
            v += 0.07 / k * std::sin (twoPi * root * k * t + 0.3 * std::sin (twoPi * 5.0 * t));
        v += 0.15 * std::sin (twoPi * root / 4.0 * t);
        const double beat = std::fmod (t, 0.5);
        if (beat < 0.03)
            v += 0.2 * (random.nextFloat() * 2.0f - 1.0f) * (1.0 - beat / 0.03);
        b.setSample (0, i, (float) v);
        b.setSample (1, i, (float) (0.8 * v + 0.05 * std::sin (twoPi * 330.0 * t)));
    }
    return b;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), kRate, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** CPU seconds (user and system) of the children this process has waited for. */
double childrenCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    auto seconds = [] (const timeval& t) { return (double) t.tv_sec + 1.0e-6 * (double) t.tv_usec; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

struct Timing
{
    double wall = -1.0, cpu = -1.0; // seconds; negative when the run failed
};

/** Runs the command to its end. */
Timing timeRun (const juce::StringArray& args)
{
    juce::ChildProcess process;
    const double cpu0 = childrenCpuSeconds();
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    if (! process.start (args, juce::ChildProcess::wantStdOut))
        return {};
    process.readAllProcessOutput();
    process.waitForProcessToFinish (600000);
    Timing t;
    t.wall = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
    t.cpu = childrenCpuSeconds() - cpu0;
    return process.getExitCode() == 0 ? t : Timing();
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}
}

int main (int argc, char* argv[])
{
    const int rounds = argc > 1 ? juce::jlimit (1, 50, juce::String (argv[1]).getIntValue()) : 3;

    const auto render = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("lyrovant-render");
    if (! render.existsAsFile())
    {
        std::printf ("lyrovant-render not found next to this program\n");
        return 1;
    }

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lyrovant-bench-render");
    folder.createDirectory();
    const auto in = folder.getChildFile ("song.wav");
    const auto out = folder.getChildFile ("out.wav");
    if (! writeWav (in, makeSong (30.0)))
    {
        std::printf ("cannot write %s\n", in.getFullPathName().toRawUTF8());
        return 1;
    }

    struct Setting { double speed, semitones; };
    static const Setting kSettings[] = { { 1.5, 3.0 }, { 0.75, -2.0 }, { 1.25, 5.0 }, { 0.6, -5.0 }, { 1.0, 2.0 } };
    enum { Ours, Chain, Rubberband, RubberbandSameOptions, kPrograms };
    static const char* const kNames[] = { "lyrovant-render", "--chain", "rubberband -3", "rb -3 same opts" };

    auto command = [&] (int program, const Setting& s)
    {
        const auto speed = juce::String (s.speed), semitones = juce::String (s.semitones);
        if (program == Ours || program == Chain)
        {
            juce::StringArray a { render.getFullPathName(), "--speed", speed, "--pitch", semitones };
            if (program == Chain)
                a.add ("--chain");
            a.addArray ({ in.getFullPathName(), out.getFullPathName() });
            return a;
        }
        juce::StringArray a { "rubberband", "-3", "-q", "-T", speed, "-p", semitones };
        if (program == RubberbandSameOptions)
            a.addArray ({ "-F", "--pitch-hq", "--centre-focus" });
        a.addArray ({ in.getFullPathName(), out.getFullPathName() });
        return a;
    };

    std::vector<double> times[std::size (kSettings)][kPrograms], cpuTimes[std::size (kSettings)][kPrograms];
    for (int round = 0; round < rounds; ++round)
    {
        for (size_t i = 0; i < std::size (kSettings); ++i)
        {
            for (int k = 0; k < kPrograms; ++k)
            {
                const int program = (k + round + (int) i) % kPrograms;
                const auto t = timeRun (command (program, kSettings[i]));
                if (t.wall < 0.0)
                {
                    std::printf ("%s failed (for rubberband: install rubberband-cli)\n", kNames[program]);
                    return 1;
                }
                times[i][program].push_back (t.wall);
                cpuTimes[i][program].push_back (t.cpu);
            }
        }
    }

    std::printf ("Offline render of a 30 s song, whole process each, median of %d interleaved rounds (seconds)\n", rounds);
    std::printf ("  speed  pitch | %15s %9s | %13s %15s | ratio to rb -3 (target <= 1.00)  to same opts\n",
                 kNames[Ours], kNames[Chain], kNames[Rubberband], kNames[RubberbandSameOptions]);
    std::vector<double> ratios, sameRatios, chainRatios;
    for (size_t i = 0; i < std::size (kSettings); ++i)
    {
        double m[kPrograms];
        for (int p = 0; p < kPrograms; ++p)
            m[p] = median (times[i][p]);
        ratios.push_back (m[Ours] / m[Rubberband]);
        chainRatios.push_back (m[Chain] / m[Rubberband]);
        sameRatios.push_back (m[Ours] / m[RubberbandSameOptions]);
        std::printf ("  %5.2f  %+5.1f | %15.2f %9.2f | %13.2f %15.2f | %5.2f (--chain %4.2f)            %5.2f\n",
                     kSettings[i].speed, kSettings[i].semitones, m[Ours], m[Chain], m[Rubberband], m[RubberbandSameOptions],
                     ratios.back(), chainRatios.back(), sameRatios.back());
    }
    std::printf ("  median ratio to rubberband -3: lyrovant-render %.2f, --chain %.2f; lyrovant-render to rubberband -3 with the same options %.2f\n",
                 median (ratios), median (chainRatios), median (sameRatios));

    std::printf ("CPU time of each process (seconds, medians)\n");
    std::vector<double> cpuRatios, cpuChainRatios, cpuSameRatios;
    for (size_t i = 0; i < std::size (kSettings); ++i)
    {
        double m[kPrograms];
        for (int p = 0; p < kPrograms; ++p)
            m[p] = median (cpuTimes[i][p]);
        cpuRatios.push_back (m[Ours] / m[Rubberband]);
        cpuChainRatios.push_back (m[Chain] / m[Rubberband]);
        cpuSameRatios.push_back (m[Ours] / m[RubberbandSameOptions]);
        std::printf ("  %5.2f  %+5.1f | %15.2f %9.2f | %13.2f %15.2f | %5.2f (--chain %4.2f)            %5.2f\n",
                     kSettings[i].speed, kSettings[i].semitones, m[Ours], m[Chain], m[Rubberband], m[RubberbandSameOptions],
                     cpuRatios.back(), cpuChainRatios.back(), cpuSameRatios.back());
    }
    std::printf ("  median CPU ratio to rubberband -3: lyrovant-render %.2f, --chain %.2f; to rubberband -3 with the same options %.2f\n",
                 median (cpuRatios), median (cpuChainRatios), median (cpuSameRatios));

    folder.deleteRecursively();
    return 0;
}
