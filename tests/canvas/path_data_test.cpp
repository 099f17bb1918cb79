// Path data: texts read into commands and points, the parser's failures
// with their reasons and positions, the writer's texts, and every text read
// again after writing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "modules/canvas/kv_canvas_path.h"
#include "tests/canvas/canvas_test_support.h"

using namespace canvas_test;
using value_test::Text;

namespace {

// One reported step of a path with its own copy of the points. The vector's length follows the
// command: one point for M and L, two for Q, three for C, none for Z.
struct Segment {
    KvGPathCommand command;
    std::vector<KvGPoint> points;
};

std::vector<Segment> SegmentsOf(KvCanvasPathRef path) {
    std::vector<Segment> segments;
    KvGPathIterate(
        KvCanvasPathGetGPath(path),
        [](void *context, KvGPathCommand command, const KvGPoint *points, uint32_t count) {
            if (command != kKvGPathCommandEnd)
                static_cast<std::vector<Segment> *>(context)->push_back({command, {points, points + count}});
            return true;
        },
        &segments);
    return segments;
}

// Coordinates to three decimals, -0 as 0.
std::string Coordinate(float value) {
    // Rounding happens in double, so a control point such as -5.5178 prints as -5.518. A tiny
    // negative rounds to -0, which equals 0 and is swapped for 0.0, because %g would otherwise
    // print a minus sign.
    double rounded = std::round(double(value) * 1000) / 1000;
    char text[64];
    snprintf(text, sizeof text, "%g", rounded == 0 ? 0.0 : rounded);
    return text;
}

std::string Describe(const std::vector<Segment> &segments) {
    // Indexed by the command's numeric value, so the order must follow the KvGPathCommand
    // enumeration: E at 0, M at 1, up to Z at 5.
    static const char kLetters[] = "EMLCQZ";
    std::string text;
    for (const Segment &segment : segments) {
        text += (text.empty() ? "" : " ") + std::string(1, kLetters[segment.command]);
        for (const KvGPoint &p : segment.points)
            text += " " + Coordinate(p.x) + "," + Coordinate(p.y);
    }
    return text;
}

class CanvasPathDataTest : public CanvasTest {
protected:
    static Value Parse(const std::string &data) {
        Value made;
        KvCanvasPathMakeWithInstructionsAsString(Text(data.c_str()), made.OutRef());
        return made;
    }
    static std::string Write(KvCanvasPathRef path) {
        KvAutoString text;
        KvCanvasPathGetInstructionsAsString(path, text.OutRef());
        return text ? value_test::AsciiOf(text) : "<none>";
    }
};

// A text and the Describe form of what it must parse to. The rows also feed
// WrittenTextsReadBackAsTheSamePath, so a new row has to survive writing and rereading too.
struct ReadCase {
    const char *data;
    const char *segments;
};

// Every letter in both cases, implicit repeats, separators, smooth
// reflections and arcs.
const ReadCase kReadCases[] = {
    {"", ""},
    {"M 10 20 30 40", "M 10,20 L 30,40"},
    {"m 10 20 30 40", "M 10,20 L 40,60"},
    {"M1 2 L3 4 l1 1", "M 1,2 L 3,4 L 4,5"},
    {"M0 0 L1 1 2 2 3 3", "M 0,0 L 1,1 L 2,2 L 3,3"},
    {"M1 2 H5 h1", "M 1,2 L 5,2 L 6,2"},
    {"M1 2 V5 v1 2", "M 1,2 L 1,5 L 1,6 L 1,8"},
    {"M1 2 C1 0 3 0 3 2 c0 2 2 2 2 0", "M 1,2 C 1,0 3,0 3,2 C 3,4 5,4 5,2"},
    {"M0 0 C 1 1 2 2 3 3 4 4 5 5 6 6", "M 0,0 C 1,1 2,2 3,3 C 4,4 5,5 6,6"},
    {"M0 0 S 10 10 20 0", "M 0,0 C 0,0 10,10 20,0"},
    {"M0 0 C0 1 1 1 1 0 S 2 -1 2 0", "M 0,0 C 0,1 1,1 1,0 C 1,-1 2,-1 2,0"},
    {"M0 0 C0 1 1 1 1 0 s 1 -1 1 0", "M 0,0 C 0,1 1,1 1,0 C 1,-1 2,-1 2,0"},
    {"M0 0 C0 1 1 1 1 0 S 2 -1 2 0 S 3 1 3 0", "M 0,0 C 0,1 1,1 1,0 C 1,-1 2,-1 2,0 C 2,1 3,1 3,0"},
    {"M0 0 L 1 0 S 2 1 3 0", "M 0,0 L 1,0 C 1,0 2,1 3,0"},
    {"M0 0 Q1 1 2 0 q1 -1 2 0", "M 0,0 Q 1,1 2,0 Q 3,-1 4,0"},
    {"M0 0 Q 10 10 20 0 T 40 0", "M 0,0 Q 10,10 20,0 Q 30,-10 40,0"},
    {"M0 0 Q 1 1 2 0 t 2 0", "M 0,0 Q 1,1 2,0 Q 3,-1 4,0"},
    {"M0 0 T 2 0 T 4 2", "M 0,0 Q 0,0 2,0 Q 4,0 4,2"},
    {"M0 0 C 1 1 2 2 3 0 T 5 0", "M 0,0 C 1,1 2,2 3,0 Q 3,0 5,0"},
    {"M0 0 A10 10 0 0 1 20 0", "M 0,0 C 0,-5.518 4.482,-10 10,-10 C 15.518,-10 20,-5.518 20,0"},
    {"m0 0 a10 10 0 0 1 20 0", "M 0,0 C 0,-5.518 4.482,-10 10,-10 C 15.518,-10 20,-5.518 20,0"},
    // The second quarter falls short of the quarter-turn cap and takes its
    // own control factor.
    {"M0 0 A10 10 0 0 0 20 0", "M 0,0 C 0,5.518 4.482,10 10,10 C 15.523,10 20,5.523 20,0"},
    {"M5 5 a 10 10 0 1 1 20 0", "M 5,5 C 5,-0.518 9.482,-5 15,-5 C 20.518,-5 25,-0.518 25,5"},
    {"M0 0 A0 5 0 0 1 10 10", "M 0,0 L 10,10"},
    {"M0 0 L10 0 L10 10 Z", "M 0,0 L 10,0 L 10,10 Z"},
    {"M1 2 L 3 4 z m 1 1 l 1 0", "M 1,2 L 3,4 Z M 2,3 L 3,3"},
    {"M1 2 M3 4 L5 6", "M 3,4 L 5,6"},
    {"M1,2,3,4", "M 1,2 L 3,4"},
    {"M1 , 2 ,3 ,4", "M 1,2 L 3,4"},
    {"M1-2-3-4", "M 1,-2 L -3,-4"},
    {"\t\r\nM\t1\n2\r3 4  ", "M 1,2 L 3,4"},
    {"M.5.5 1e1 2E-1", "M 0.5,0.5 L 10,0.2"},
    {"M+1 0x10 0 0", "M 1,16 L 0,0"},
    {"M0 0L1 1Z", "M 0,0 L 1,1 Z"},
};

TEST_F(CanvasPathDataTest, TextsReadAsCommandsAndPoints) {
    for (const ReadCase &c : kReadCases) {
        // Smooth commands show the state carried between commands. After C0 1 1 1 1 0 the last
        // control point (1,1) is mirrored about the current point (1,0), so S starts with (1,-1).
        // In M0 0 T 2 0 T 4 2 the first T has nothing to mirror and takes (0,0); the second
        // mirrors that about (2,0) and gets (4,0). A T after C doesn't mirror: its control point
        // is the current point, (3,0).
        Value path = Parse(c.data);
        ASSERT_NE(path.Get(), nullptr) << c.data;
        // Relative commands start from the current point, which a close moves back to the start of
        // its sub-path: after M1 2 L 3 4 z, m 1 1 lands on (2,3). Of two moves in a row, the last
        // one remains.
        EXPECT_EQ(Describe(SegmentsOf(path)), c.segments) << c.data;
    }
}

TEST_F(CanvasPathDataTest, FailuresGiveTheirReasonsAndPositions) {
    struct Row {
        const char *data;
        const char *reason;
        // Counted from 1, so a text that ends too early gives its length plus one: M 10 has four
        // characters and gives 5. A refused first command is reported just past its letter, at 2
        // for L 10 10.
        uint32_t position;
    };
    // An unknown letter after a complete pair fails as an implicit repeat: K in M1 2 K 3 4 gives a
    // number error. Numbers too large or too small, 1e400 and 1e-400, are errors as well rather
    // than infinity or zero.
    const Row rows[] = {
        {"M0,0 L10,10 Z 5 5", "Path command character expected", 15},
        {"M0 0 z  1", "Path command character expected", 9},
        {"L 10 10", "Path must begin with moveto command", 2},
        {"  ", "Path must begin with moveto command", 3},
        {"10 10", "Path must begin with moveto command", 1},
        {" z", "Path must begin with moveto command", 3},
        {"M 10", "Expected number value", 5},
        {"M1", "Expected number value", 3},
        {"M x 1", "Expected number value", 2},
        {"M1e400 0", "Expected number value", 2},
        {"M 1 1e-400", "Expected number value", 5},
        {"M 1 2 L 3,", "Expected number value", 11},
        {"M 1 2 L 3 , x", "Expected number value", 13},
        {"M1 2 Lx", "Expected number value", 7},
        {"M1 2 3", "Expected number value", 7},
        {"M1 2 C 1 2 3 4 5", "Expected number value", 17},
        {"M1 2 A 1 1 0 0", "Expected number value", 15},
        {"M1 2 K 3 4", "Expected number value", 6},
    };
    for (const Row &row : rows) {
        Value path = Parse(row.data);
        EXPECT_EQ(path.Get(), nullptr) << row.data;
        CaughtError error = CatchError();
        EXPECT_EQ(error.type, Short("SVGPathParseError")) << row.data;
        EXPECT_EQ(error.message, std::string("Unable to parse path data: \"") + row.reason + "\" at position " +
                                     std::to_string(row.position))
            << row.data;
    }
}

// A false answer of the callback stops the parse without an error.
TEST_F(CanvasPathDataTest, TheCallbackCanStopTheParse) {
    struct Seen {
        std::vector<uint32_t> commands;
    } seen;
    bool parsed = KvCanvasPathParseInstructions(
        Text("M1 2 L3 4 L5 6"),
        [](void *context, KvCanvasPathCommand command, const float *, uint32_t count) {
            auto &commands = static_cast<Seen *>(context)->commands;
            // Packs both facts into one number, which works while count stays below 10. The
            // expected 2 is command 0 with two floats and 22 is command 2 with two floats; these
            // command values are the parser's own, where M is 0, unlike the path walk's, where M
            // is 1.
            commands.push_back(command * 10 + count);
            // True after the first command, false after the second, so L5 6 must never be
            // reported.
            return commands.size() < 2;
        },
        &seen);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(seen.commands, (std::vector<uint32_t>{2, 22}));
}

TEST_F(CanvasPathDataTest, WriterTexts) {
    struct Row {
        const char *data;
        const char *written;
    };
    // The writer uses absolute commands, so H and V come out as L; it leaves out a letter that
    // repeats the last one, and drops the space where a minus sign already separates two numbers.
    // A lone move draws nothing and writes nothing.
    const Row rows[] = {
        {"M0 0 H 10 V -5", "M0.000000 0.000000L10.000000 0.000000 10.000000-5.000000"},
        {"M1 1 L2 2 3 -3", "M1.000000 1.000000L2.000000 2.000000 3.000000-3.000000"},
        {"M-1 -2 L 3 4", "M-1.000000-2.000000L3.000000 4.000000"},
        {"M0 0 Q 1 2 3 4 C 5 6 7 8 9 10 Z", "M0.000000 0.000000Q1.000000 2.000000 3.000000 4.000000C5.000000 6.000000 "
                                            "7.000000 8.000000 9.000000 10.000000Z"},
        {"M0 0 L1 0 Z M5 5 L6 6", "M0.000000 0.000000L1.000000 0.000000ZM5.000000 5.000000L6.000000 6.000000"},
        {"", ""},
        {"M3 4", ""},
    };
    for (const Row &row : rows) {
        Value path = Parse(row.data);
        ASSERT_NE(path.Get(), nullptr) << row.data;
        EXPECT_EQ(Write(path), row.written) << row.data;
    }
    // Shapes are cubics, so they write too: a circle as M, four C, Z.
    KvCanvasPointRef centre = nullptr;
    KvCanvasPointCreateWithGPoint(KvGPoint{0, 0}, centre);
    Value centre_value(centre), round;
    KvCanvasPathMakeWithCircle(centre, 1, round.OutRef());
    std::string written = Write(round);
    EXPECT_EQ(written.substr(0, 1), "M");
    EXPECT_EQ(std::count(written.begin(), written.end(), 'C'), 1) << written;
    EXPECT_EQ(written.back(), 'Z') << written;
    // One C letter covers all four curves, so the letter count alone can't tell how many there
    // are. Parsing the text again gives the number: M, four C and Z make six, as SegmentsOf leaves
    // out the end command.
    EXPECT_EQ(SegmentsOf(Parse(written)).size(), 6u) << written;
}

// The writer's text reads back as the same commands, the points as the
// writer's six decimals make them.
TEST_F(CanvasPathDataTest, WrittenTextsReadBackAsTheSamePath) {
    // Applies the writer's loss of digits to the original coordinate: print with %f, read back,
    // narrow to float. Both sides have then gone through the same text, which permits exact
    // comparison; 0.2f prints as 0.200000 and returns as the same float.
    auto six_decimals = [](float value) {
        char text[64];
        snprintf(text, sizeof text, "%f", double(value));
        return float(strtod(text, nullptr));
    };
    for (const ReadCase &c : kReadCases) {
        Value path = Parse(c.data);
        ASSERT_NE(path.Get(), nullptr) << c.data;
        std::string written = Write(path);
        Value again = Parse(written);
        ASSERT_NE(again.Get(), nullptr) << c.data << " written as " << written;
        std::vector<Segment> before = SegmentsOf(path), after = SegmentsOf(again);
        // The sizes must match before the loop, which uses the index of before to read after; the
        // same holds for the points below.
        ASSERT_EQ(before.size(), after.size()) << c.data << " written as " << written;
        for (size_t i = 0; i < before.size(); i++) {
            EXPECT_EQ(before[i].command, after[i].command) << c.data;
            ASSERT_EQ(before[i].points.size(), after[i].points.size()) << c.data;
            for (size_t j = 0; j < before[i].points.size(); j++) {
                EXPECT_EQ(six_decimals(before[i].points[j].x), after[i].points[j].x) << c.data;
                EXPECT_EQ(six_decimals(before[i].points[j].y), after[i].points[j].y) << c.data;
            }
        }
    }
}

} // namespace
