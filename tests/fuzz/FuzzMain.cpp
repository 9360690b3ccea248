// lumisola-fuzz: damaged saved states, preset files and typed preset names
// through the product's own restore, import and save paths. Every input must
// come back promptly, accepted with legal values or refused with nothing
// changed. Prints one row per target and mutation family.

#include "fuzz/FuzzTargets.h"
#include "support/DocumentMutator.h"
#include "support/Signals.h"
#include "support/Watchdog.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>

namespace
{
using testsupport::MutationFamily;

constexpr int maxReportedFailures = 20;

struct Options
{
    std::uint64_t inputs = 1000;
    std::uint64_t seed = testsupport::testSeed();
    juce::String target = "all";
    int boundMs = 5000;
    std::optional<std::uint64_t> onlyIndex;
    juce::File failureFolder;
};

struct Counts
{
    std::uint64_t inputs = 0, accepted = 0, refused = 0, failures = 0;
};

std::optional<Options> parseOptions (const juce::StringArray& args)
{
    Options options;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& flag = args[i];
        if (i + 1 >= args.size())
            return {};
        const auto value = args[++i];
        if (flag == "--inputs")
            options.inputs = (std::uint64_t) value.getLargeIntValue();
        else if (flag == "--seed")
            options.seed = (std::uint64_t) value.getLargeIntValue();
        else if (flag == "--target" && (value == "state" || value == "preset" || value == "all"))
            options.target = value;
        else if (flag == "--bound-ms")
            options.boundMs = value.getIntValue();
        else if (flag == "--index")
            options.onlyIndex = (std::uint64_t) value.getLargeIntValue();
        else if (flag == "--keep-failures")
            options.failureFolder = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else
            return {};
    }
    return options;
}

class Campaign
{
public:
    explicit Campaign (const Options& campaignOptions)
        : options (campaignOptions)
        , watchdog (std::chrono::milliseconds (campaignOptions.boundMs))
    {
    }

    template <typename Run>
    void runFamily (const char* target, MutationFamily family, const testsupport::DocumentMutator& mutator, Run&& run)
    {
        runInputs (target, testsupport::nameOf (family), [&] (std::uint64_t index) {
            auto input = mutator.make (family, index);
            auto verdict = run (input);
            return std::make_pair (std::move (input), std::move (verdict));
        });
    }

    template <typename RunIndex>
    void runInputs (const char* target, const char* family, RunIndex&& runIndex)
    {
        Counts counts;
        const auto first = options.onlyIndex.value_or (0);
        const auto end = options.onlyIndex.has_value() ? first + 1 : options.inputs;
        for (auto index = first; index < end; ++index)
        {
            watchdog.arm (std::string (target) + ", " + family + ", seed " + std::to_string (options.seed) + ", index " + std::to_string (index));
            const auto [input, verdict] = runIndex (index);
            watchdog.disarm();

            ++counts.inputs;
            if (verdict.kind == fuzz::Verdict::Kind::accepted)
                ++counts.accepted;
            else if (verdict.kind == fuzz::Verdict::Kind::refused)
                ++counts.refused;
            else
                reportFailure (counts, target, family, index, verdict.problem, input);
        }
        std::printf ("%-7s %-16s %10llu %10llu %10llu %9llu\n", target, family, (unsigned long long) counts.inputs, (unsigned long long) counts.accepted, (unsigned long long) counts.refused, (unsigned long long) counts.failures);
        std::fflush (stdout);
        totalFailures += counts.failures;
    }

    std::uint64_t getTotalFailures() const { return totalFailures; }

private:
    void reportFailure (Counts& counts, const char* target, const char* family, std::uint64_t index, const std::string& problem, const std::string& input)
    {
        if (++counts.failures <= maxReportedFailures)
            std::fprintf (stderr, "FAILED %s, %s, seed %llu, index %llu: %s\n", target, family, (unsigned long long) options.seed, (unsigned long long) index, problem.c_str());

        if (options.failureFolder != juce::File() && options.failureFolder.createDirectory().wasOk())
        {
            const auto name = juce::String (target) + "-" + juce::String (family).replaceCharacters (" ,", "--") + "-" + juce::String ((juce::int64) index) + ".bin";
            options.failureFolder.getChildFile (name).replaceWithData (input.data(), input.size());
        }
    }

    const Options& options;
    testsupport::Watchdog watchdog;
    std::uint64_t totalFailures = 0;
};

void fuzzStates (Campaign& campaign, const Options& options, const juce::File& scratch)
{
    fuzz::StateTarget target (scratch.getChildFile ("StatePresets"));
    const testsupport::DocumentMutator mutator (target.validText(), fuzz::StateTarget::frame, "cvPresetFile", options.seed);
    for (const auto family : testsupport::allMutationFamilies)
        campaign.runFamily ("state", family, mutator, [&] (const std::string& input) { return target.run (input); });
}

void fuzzPresets (Campaign& campaign, const Options& options, const juce::File& scratch)
{
    fuzz::PresetTarget target (scratch.getChildFile ("Presets"), scratch.getChildFile ("Exchange"));
    const testsupport::DocumentMutator mutator (target.validText(), fuzz::PresetTarget::frame, "name", options.seed);
    for (const auto family : testsupport::allMutationFamilies)
        campaign.runFamily ("preset", family, mutator, [&] (const std::string& input) { return target.run (input); });

    campaign.runInputs ("preset", "typed names", [&] (std::uint64_t index) {
        std::mt19937_64 random (options.seed * 1000003u + index);
        auto name = testsupport::DocumentMutator::randomName (random);
        auto verdict = target.saveExportAndImport (name);
        return std::make_pair (std::move (name), std::move (verdict));
    });
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto options = parseOptions (juce::StringArray (argv + 1, argc - 1));
    if (! options.has_value())
    {
        std::cerr << "usage: lumisola-fuzz [--inputs N] [--seed S] [--target state|preset|all] [--bound-ms MS] [--index I] [--keep-failures FOLDER]\n";
        return 2;
    }

    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lumisola-fuzz-" + juce::Uuid().toString());
    std::printf ("seed %llu, %llu inputs per family, %d ms per input at most\n", (unsigned long long) options->seed, (unsigned long long) options->inputs, options->boundMs);
    std::printf ("%-7s %-16s %10s %10s %10s %9s\n", "target", "family", "inputs", "accepted", "refused", "failures");

    Campaign campaign (*options);
    if (options->target != "preset")
        fuzzStates (campaign, *options, scratch);
    if (options->target != "state")
        fuzzPresets (campaign, *options, scratch);

    scratch.deleteRecursively();
    return campaign.getTotalFailures() == 0 ? 0 : 1;
}
