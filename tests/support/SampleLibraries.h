#pragma once
// The feature screens' layout libraries, described once and used twice.
//
// Each library a feature's screens load is described for xr-libgen in its
// tests folder, tests/game/<area>/layouts/NAME.txt, whose first line names
// the library's path below the graphics folder:
//
//   # library: jobs/menu_job.xml
//   fps 30
//   symbol menu_job clip export=1 class=XRJobsLayerInterface
//     ...
//
// Tests generate the descriptions into their temporary folder
// (FeatureFixture::useLibraries); xr-fakeserver's sample script keeps the
// generated copy at tools/xr-fakeserver/sample/graphics/PATH, so that
// xr-client shows the screens against it. A bitmap's picture lies beside
// its library (the engine reads "src" from the library's folder): a
// description draws with the placeholder pictures as "src=placeholder/
// panel.png", and a copy of graphics/placeholder/ stands in each library
// folder that uses one. Sample envelopes name the same pictures for the
// images a screen loads by address ("{graphics}placeholder/portrait.png"). sampleLibraryDrift() lists every way the
// copies and the descriptions part (the shell's test
// SampleLibraries.TheSampleScriptKeepsEveryDescribedLibrary runs it over
// tests/game); scripts/sample-libraries writes the copies anew.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/SourceTree.h"
#include "tools/xr-libgen/LibGen.h"

namespace xrtest {

struct SampleLibrary {
    std::string path;                     // below the graphics folder
    std::filesystem::path description;   // the description file
};

// The sample script's graphics folder, and its placeholder pictures.
inline std::filesystem::path sampleGraphics() { return sourceTree() / "tools/xr-fakeserver/sample/graphics"; }
inline const char* kPlaceholderFolder = "placeholder";

inline std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The library path a description names on its first line, or empty.
inline std::string libraryPathOf(const std::filesystem::path& description) {
    std::ifstream in(description);
    std::string first;
    std::getline(in, first);
    const std::string marker = "# library:";
    if (first.rfind(marker, 0) != 0) return std::string();
    std::string path = first.substr(marker.size());
    path.erase(0, path.find_first_not_of(" \t"));
    path.erase(path.find_last_not_of(" \t\r") + 1);
    return path;
}

// Every description that names its library, in the "layouts" folders below
// a folder (a feature's own, or all of tests/game), sorted by path.
inline std::vector<SampleLibrary> findSampleLibraries(const std::filesystem::path& folder) {
    std::vector<SampleLibrary> out;
    if (!std::filesystem::is_directory(folder)) return out;
    auto consider = [&](const std::filesystem::path& file) {
        if (file.extension() != ".txt" || file.parent_path().filename() != "layouts") return;
        if (std::string path = libraryPathOf(file); !path.empty()) out.push_back({path, file});
    };
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) consider(entry.path());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.path != b.path ? a.path < b.path : a.description < b.description;
    });
    return out;
}

inline std::string generateSampleLibrary(const SampleLibrary& library, std::string* error) {
    return libgen::generate(readWholeFile(library.description), error);
}

// The pictures a description's bitmaps name ("src=PATH").
inline std::vector<std::string> picturesOf(const SampleLibrary& library) {
    std::vector<std::string> out;
    std::istringstream words(readWholeFile(library.description));
    for (std::string word; words >> word;)
        if (word.rfind("src=", 0) == 0) out.push_back(word.substr(4));
    return out;
}

// Where the sample script's copies part from the descriptions: a
// description that does not generate, two naming one path, a copy missing
// or different, a picture missing. Each line says how to mend it.
inline std::vector<std::string> sampleLibraryDrift(const std::vector<SampleLibrary>& libraries,
                                                   const std::filesystem::path& graphics) {
    std::vector<std::string> problems;
    std::map<std::string, std::filesystem::path> claimed;
    for (const SampleLibrary& library : libraries) {
        const std::string where = library.description.filename().string() + " (" + library.path + ")";
        if (auto [it, fresh] = claimed.emplace(library.path, library.description); !fresh) {
            problems.push_back(where + ": " + it->second.filename().string() + " describes the same library");
            continue;
        }
        std::string error;
        const std::string xml = generateSampleLibrary(library, &error);
        if (xml.empty()) {
            problems.push_back(where + ": " + error);
            continue;
        }
        const std::filesystem::path copy = graphics / library.path;
        if (!std::filesystem::exists(copy))
            problems.push_back(where + ": no copy in the sample script; run scripts/sample-libraries");
        else if (readWholeFile(copy) != xml)
            problems.push_back(where + ": the sample script's copy differs; run scripts/sample-libraries");
        const auto folder = std::filesystem::path(library.path).parent_path();
        for (const std::string& picture : picturesOf(library))
            if (!std::filesystem::exists(graphics / folder / picture))
                problems.push_back(where + ": no picture " + picture + " beside the library in the sample graphics (" +
                                   kPlaceholderFolder + "/ pictures: run scripts/sample-libraries)");
    }
    return problems;
}

// The placeholder pictures into FOLDER/placeholder/.
inline void copyPlaceholders(const std::filesystem::path& folder) {
    const auto placeholders = sampleGraphics() / kPlaceholderFolder;
    if (!std::filesystem::is_directory(placeholders)) return;
    std::filesystem::create_directories(folder / kPlaceholderFolder);
    std::filesystem::copy(placeholders, folder / kPlaceholderFolder,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
}

// Writes the libraries generated from descriptions, with the placeholder
// pictures beside each and at the top, below a folder that stands for the
// graphics folder.
inline std::vector<std::string> writeSampleLibraries(const std::vector<SampleLibrary>& libraries,
                                                     const std::filesystem::path& graphics) {
    std::vector<std::string> errors;
    for (const SampleLibrary& library : libraries) {
        std::string error;
        const std::string xml = generateSampleLibrary(library, &error);
        if (xml.empty()) {
            errors.push_back(library.description.filename().string() + ": " + error);
            continue;
        }
        const auto folder = (graphics / library.path).parent_path();
        std::filesystem::create_directories(folder);
        std::ofstream(graphics / library.path, std::ios::binary) << xml;
        copyPlaceholders(folder);
    }
    copyPlaceholders(graphics);
    return errors;
}

}  // namespace xrtest
