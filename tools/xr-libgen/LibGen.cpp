/*
 * Turns a line-based description into layout-library XML in two passes. generate cuts the text
 * into lines, tokenize cuts each line into words, and the first word selects the statement, which
 * adds to a Document held in memory. Statements such as child, layer and key attach to the block
 * opened last, so their order in the description matters. Once the lines are read, children with a
 * position of their own become one-key layers, and only then does render write the XML. An error
 * in either pass therefore yields an empty string and not half a document.
 */
#include "tools/xr-libgen/LibGen.h"

#include <map>
#include <sstream>
#include <utility>
#include <vector>

namespace libgen {

namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;

// One Frame element. The attributes are written in the order the statements add them, and only
// label statements fill the sequence.
struct Frame {
    Attrs attrs;
    std::vector<std::string> sequence;
};
struct Layer {
    std::string name;
    std::vector<Frame> frames;
};
struct Timeline {
    std::string linkname, frameCount;
    std::vector<Layer> layers;
};
// Where a child stands when no layer of its parent's timeline animates it.
struct Placement {
    std::string instance, x, y;
    // The child's line in the description, kept because a clash with a layer is found only after
    // the last line has been read.
    int line = 0;
};
struct Symbol {
    std::string linkname;
    Attrs attrs;
    std::vector<Attrs> links;
    std::vector<Placement> placements;
};
struct Document {
    Attrs fla;
    std::vector<Symbol> symbols;
    std::vector<Timeline> timelines;
    std::vector<std::string> manifests;
};

// Splits a line into words; double quotes keep spaces, \" and \\ escape.
bool tokenize(std::string_view line, std::vector<std::string>* words, std::string* why) {
    words->clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // A # starts a comment only where a word would begin, so a#b stays one word.
        if (i >= line.size() || line[i] == '#') break;
        std::string word;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            char c = line[i++];
            // Quotes may open in the middle of a word and are dropped: src="a b" gives the single
            // word src=a b, and "" alone gives an empty word.
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '\\' && quoted && i < line.size()) {
                // The character after the backslash is taken as it stands, so \n within quotes
                // gives the letter n. Outside quotes a backslash is an ordinary character.
                word += line[i++];
            } else {
                word += c;
            }
        }
        if (quoted) {
            *why = "unterminated quote";
            return false;
        }
        words->push_back(std::move(word));
    }
    return true;
}

// key=value words (a bare word becomes key="1").
Attrs keyValues(const std::vector<std::string>& words, size_t from) {
    Attrs attrs;
    for (size_t i = from; i < words.size(); ++i) {
        // Only the first = splits, so a value may hold more of them: a=b=c gives the key a and the
        // value b=c.
        auto eq = words[i].find('=');
        if (eq == std::string::npos) attrs.emplace_back(words[i], "1");
        else attrs.emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
    }
    return attrs;
}

// Short forms for the one type whose name holds a space and would otherwise need quotes. Other
// words pass through unchecked.
std::string typeName(const std::string& word) {
    if (word == "clip" || word == "movieclip") return "movie clip";
    return word;
}

// Puts a space before each attribute, so the caller writes the element name without a trailing one
// and closes the tag itself.
void writeAttrs(std::ostringstream& out, const Attrs& attrs) {
    for (auto& [k, v] : attrs) out << ' ' << k << "=\"" << escapeAttribute(v) << '"';
}

std::string render(const Document& doc) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FLA";
    writeAttrs(out, doc.fla);
    out << ">\n  <Library>\n";
    for (auto& s : doc.symbols) {
        out << "    <LibraryAsset";
        writeAttrs(out, s.attrs);
        if (s.links.empty()) {
            out << "/>\n";
            continue;
        }
        out << ">\n";
        for (auto& l : s.links) {
            out << "      <LibraryLink";
            writeAttrs(out, l);
            out << "/>\n";
        }
        out << "    </LibraryAsset>\n";
    }
    out << "  </Library>\n  <Animations>\n";
    for (auto& t : doc.timelines) {
        out << "    <Animation linkname=\"" << escapeAttribute(t.linkname) << "\" frameCount=\""
            << escapeAttribute(t.frameCount) << "\">\n";
        for (auto& layer : t.layers) {
            out << "      <Part name=\"" << escapeAttribute(layer.name) << "\">\n";
            for (auto& f : layer.frames) {
                out << "        <Frame";
                writeAttrs(out, f.attrs);
                if (f.sequence.empty()) {
                    out << "/>\n";
                    continue;
                }
                out << ">\n";
                for (auto& name : f.sequence) out << "          <Sequence name=\"" << escapeAttribute(name) << "\"/>\n";
                out << "        </Frame>\n";
            }
            out << "      </Part>\n";
        }
        out << "    </Animation>\n";
    }
    out << "  </Animations>\n";
    if (!doc.manifests.empty()) {
        out << "  <SpriteSheets>\n";
        for (auto& m : doc.manifests) out << "    <Manifest name=\"" << escapeAttribute(m) << "\"/>\n";
        out << "  </SpriteSheets>\n";
    }
    out << "</FLA>\n";
    return out.str();
}

}  // namespace

// Replaces character by character and never rescans its output, so an & is escaped once. Tab and
// newline become character references because an XML parser turns raw ones in an attribute into
// spaces. The apostrophe may stay, as render puts values in double quotes.
std::string escapeAttribute(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\n': out += "&#10;"; break;
            case '\t': out += "&#9;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string generate(std::string_view description, std::string* error) {
    Document doc;
    // The open blocks, null when there is none. They point into the vectors of doc, whose elements
    // may move on push_back, so each pointer is set again right after the push that grows its
    // vector. Opening a symbol or a timeline also clears the pointers of the block before it.
    Symbol* symbol = nullptr;
    Timeline* timeline = nullptr;
    Layer* layer = nullptr;
    std::vector<std::string> w;
    int lineNo = 0;
    // Reads lineNo by reference, so the message names the line being handled at the time of the
    // call. The empty string it returns is the result of generate.
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return std::string();
    };
    size_t pos = 0;
    // With <= the text after the last newline is handled too, even when it is empty. For "a\nb"
    // pos goes 0, 2, 4 and the loop ends, as 4 is past the size of 3.
    while (pos <= description.size()) {
        size_t end = description.find('\n', pos);
        if (end == std::string_view::npos) end = description.size();
        std::string_view line = description.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        std::string why;
        if (!tokenize(line, &w, &why)) return fail(why);
        if (w.empty()) continue;
        const std::string& cmd = w[0];
        if (cmd == "fps") {
            if (w.size() != 2) return fail("fps takes one number");
            doc.fla.emplace_back("fps", w[1]);
        } else if (cmd == "stringtable") {
            doc.fla.emplace_back("stringtable", w.size() > 1 ? w[1] : "true");
        } else if (cmd == "symbol") {
            if (w.size() < 3) return fail("symbol needs a link name and a type");
            doc.symbols.push_back({});
            symbol = &doc.symbols.back();
            timeline = nullptr;
            layer = nullptr;
            symbol->linkname = w[1];
            symbol->attrs.emplace_back("linkname", w[1]);
            // A type of - leaves the attribute out.
            if (w[2] != "-") symbol->attrs.emplace_back("type", typeName(w[2]));
            for (auto& kv : keyValues(w, 3)) {
                if (kv.first == "class") symbol->attrs.emplace_back("classname", kv.second);
                else symbol->attrs.push_back(kv);
            }
        } else if (cmd == "child") {
            if (!symbol) return fail("child outside a symbol");
            if (w.size() < 3) return fail("child needs an instance name and a link name");
            Attrs link{{"name", w[1]}, {"linkname", w[2]}};
            // x and y are kept apart from the link, since they become a key in a layer after the
            // loop. The other options stay on the LibraryLink, some under a longer name. The link
            // name is not looked up, so its symbol may be declared further down.
            Placement place{w[1], "", "", lineNo};
            for (auto& kv : keyValues(w, 3)) {
                if (kv.first == "x") place.x = kv.second;
                else if (kv.first == "y") place.y = kv.second;
                else if (kv.first == "tx") link.emplace_back("transX", kv.second);
                else if (kv.first == "ty") link.emplace_back("transY", kv.second);
                else if (kv.first == "mask") link.emplace_back("isMask", "1");
                else link.push_back(kv);
            }
            if (!place.x.empty() || !place.y.empty()) symbol->placements.push_back(std::move(place));
            symbol->links.push_back(std::move(link));
        } else if (cmd == "timeline") {
            if (w.size() != 3) return fail("timeline needs a link name and a frame count");
            doc.timelines.push_back({w[1], w[2], {}});
            timeline = &doc.timelines.back();
            symbol = nullptr;
            layer = nullptr;
        } else if (cmd == "layer" || cmd == "actions" || cmd == "labels") {
            if (!timeline) return fail(cmd + " outside a timeline");
            // Actions and labels are layers with a fixed name, and the action and label statements
            // recognise their layer by that name.
            std::string name = cmd == "actions" ? "actionscript" : cmd == "labels" ? "labels" : "";
            if (cmd == "layer") {
                if (w.size() != 2) return fail("layer needs the child's instance name");
                name = w[1];
            }
            timeline->layers.push_back({name, {}});
            layer = &timeline->layers.back();
        } else if (cmd == "key") {
            if (!layer) return fail("key outside a layer");
            if (w.size() < 2) return fail("key needs a frame index");
            Frame f;
            f.attrs.emplace_back("index", w[1]);
            for (auto& kv : keyValues(w, 2)) {
                if (kv.first == "ease") f.attrs.emplace_back("control_points", kv.second);
                else f.attrs.push_back(kv);
            }
            layer->frames.push_back(std::move(f));
        } else if (cmd == "action") {
            if (!layer || layer->name != "actionscript") return fail("action outside an actions layer");
            if (w.size() < 3) return fail("action needs a frame index and a type");
            Frame f;
            f.attrs = {{"index", w[1]}, {"type", w[2]}};
            for (auto& kv : keyValues(w, 3)) {
                if (kv.first == "target") f.attrs.emplace_back("frameTarget", kv.second);
                else if (kv.first == "child") f.attrs.emplace_back("childTarget", kv.second);
                else f.attrs.push_back(kv);
            }
            layer->frames.push_back(std::move(f));
        } else if (cmd == "label") {
            if (!layer || layer->name != "labels") return fail("label outside a labels layer");
            if (w.size() < 3) return fail("label needs a frame index and a name");
            Frame f;
            f.attrs = {{"index", w[1]}, {"label", w[2]}};
            // Words after the label's name become its Sequence elements: "label 0 start walk run"
            // gives the two sequences walk and run.
            f.sequence.assign(w.begin() + 3, w.end());
            layer->frames.push_back(std::move(f));
        } else if (cmd == "manifest") {
            if (w.size() != 2) return fail("manifest takes one path");
            doc.manifests.push_back(w[1]);
        } else {
            return fail("unknown statement \"" + cmd + "\"");
        }
    }
    // A child placed with x=/y= gets a one-key layer of its own; a symbol
    // without a timeline gets one of a single frame to hold it. A child that
    // a layer animates is placed by that layer's keys alone.
    for (auto& sym : doc.symbols) {
        if (sym.placements.empty()) continue;
        // Looked up afresh for each symbol, because the push_back below may move the timelines. If
        // several share the link name, the last one is used.
        Timeline* own = nullptr;
        for (auto& t : doc.timelines)
            if (t.linkname == sym.linkname) own = &t;
        // Checks all the placements before any layer is added, so that the one-key layers made
        // below are not taken for layers of the description. Setting lineNo back makes fail name
        // the child's line.
        for (auto& place : sym.placements) {
            lineNo = place.line;
            if (own)
                for (auto& l : own->layers)
                    if (l.name == place.instance)
                        return fail("x=/y= on child " + place.instance +
                                    ", which a layer animates: its keys place it (tx=/ty= set its transformation point)");
        }
        if (!own) {
            doc.timelines.push_back({sym.linkname, "1", {}});
            own = &doc.timelines.back();
        }
        // For example "child c1 bmp1 x=4" without a timeline gives a Part c1 with one Frame, index
        // 0 and x 4. A coordinate that was not given is left out and not written as 0.
        for (auto& place : sym.placements) {
            Frame f;
            f.attrs.emplace_back("index", "0");
            if (!place.x.empty()) f.attrs.emplace_back("x", place.x);
            if (!place.y.empty()) f.attrs.emplace_back("y", place.y);
            own->layers.push_back({place.instance, {std::move(f)}});
        }
    }
    // Callers can tell success by an empty error, even if the string held text before the call.
    if (error) error->clear();
    return render(doc);
}

// Child c of every symbol links to the same bitmap bmp c, so the number of bitmaps depends on
// children alone and not on symbols. The output depends only on the three arguments.
std::string syntheticDescription(int symbols, int children, int keyframesPerChild) {
    std::ostringstream out;
    out << "fps 30\n";
    for (int s = 0; s < symbols; ++s) {
        out << "symbol sym" << s << " clip export=1\n";
        for (int c = 0; c < children; ++c)
            out << "  child c" << c << " bmp" << c << " x=" << c << " y=" << c << " z=" << c << "\n";
    }
    for (int c = 0; c < children; ++c) out << "symbol bmp" << c << " bitmap src=img/png/i" << c << ".png width=32 height=32\n";
    for (int s = 0; s < symbols; ++s) {
        // Keys stand five frames apart, so the last one lies inside the timeline: 3 keys give 15
        // frames, keys at 0, 5 and 10, and the action on frame 14.
        int frames = keyframesPerChild * 5;
        out << "timeline sym" << s << " " << frames << "\n";
        for (int c = 0; c < children; ++c) {
            out << "  layer c" << c << "\n";
            // 9 - k % 9 runs from 9 down to 1 and starts over, which keeps the alpha between 0.9
            // and 0.1 however many keys there are.
            for (int k = 0; k < keyframesPerChild; ++k)
                out << "    key " << k * 5 << " x=" << (k * 7 + c) << " y=" << (k * 3) << " alphaPct=0." << (9 - k % 9) << (k > 0 ? " tween=1" : "")
                    << (k % 2 ? " ease=0,0,0.3,0,0.7,1,1,1" : "") << "\n";
        }
        out << "  actions\n    action " << frames - 1 << " gotoAndPlay target=0\n";
        out << "  labels\n    label 0 start\n";
    }
    return out.str();
}

}  // namespace libgen
