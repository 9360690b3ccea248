/*
 * Command-line tool that writes manifest.ttl, lumisola.ttl and presets.ttl into the bundle
 * directory. Wrong arguments exit with 2 and a failed write with 1.
 */
#include "lv2bundle/Lv2Turtle.h"

#include <fstream>
#include <iostream>
#include <string>

namespace
{
constexpr int exitFailed = 1;
constexpr int exitBadArguments = 2;

bool writeText (const std::string& path, const std::string& text)
{
    // Binary mode writes the text byte for byte without changing line endings, and trunc replaces
    // any older file.
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    // Checked after close, so an error while flushing also counts as a failed write.
    if (file.fail())
        std::cerr << "lumisola-lv2-turtle: could not write " << path << std::endl;
    return ! file.fail();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: lumisola-lv2-turtle BUNDLE_DIR BINARY_NAME" << std::endl;
        return exitBadArguments;
    }

    const std::string bundle = argv[1];
    // The writes are joined with &&, so after a failed write the later files are not written.
    const auto written = writeText (bundle + "/manifest.ttl", lv2turtle::manifest (argv[2]))
        && writeText (bundle + "/lumisola.ttl", lv2turtle::plugins (LUMISOLA_VERSION_MINOR, LUMISOLA_VERSION_PATCH))
        && writeText (bundle + "/presets.ttl", lv2turtle::presets());
    return written ? 0 : exitFailed;
}
