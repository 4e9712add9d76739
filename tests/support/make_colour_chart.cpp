// make_colour_chart <outdir>: writes colour-chart-6000x4000.dng and, beside it,
// colour-chart-6000x4000.patches, the list of its patches that the demo and the colour
// test measure. Silent on success; a message and a non-zero status on failure.
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "colour_chart.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_colour_chart <outdir>\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        const auto dng = tavimero::fixture::writeDng(tavimero::fixture::colourChartOptions());
        std::ofstream raw(folder / "colour-chart-6000x4000.dng", std::ios::binary | std::ios::trunc);
        raw.write(reinterpret_cast<const char*>(dng.data()), static_cast<std::streamsize>(dng.size()));
        std::ofstream patches(folder / "colour-chart-6000x4000.patches", std::ios::trunc);
        patches << tavimero::fixture::colourChartPatchList();
        raw.close();
        patches.close();
        if (!raw || !patches) {
            std::cerr << "make_colour_chart: cannot write into " << folder.string() << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "make_colour_chart: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
