// What the built program tells a script that runs it without a display: each failure once and
// then the one list of what was not converted, the usage with the status a tool gives, the
// settings file it cannot use named with where it is kept, a book whose captions leave no room
// refused, and nothing left in the temporary folder when a signal ends it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string ProgramKey = "[Software\\Brelvant\\mordale]";

class RunAnswersTest : public ::testing::Test {
protected:
    RunAnswersTest() { fs::create_directories(scratch_.Path("tmp")); }

    // A picture drawn by ImageMagick, in the format of its extension.
    std::string Picture(const std::string& name, const std::string& size = "120x80") {
        const std::string path = scratch_.Path(name);
        const std::string format = fs::path(name).extension().string().substr(1);
        EXPECT_EQ(RunTool("convert -size " + size + " gradient:red-blue " + format + ":" + Quoted(path)).status, 0) << name;
        return path;
    }

    std::string Environment() const {
        return "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=" + Quoted(scratch_.Path("home")) +
               " XDG_CONFIG_HOME=" + Quoted(scratch_.Path("config")) + " TMPDIR=" + Quoted(scratch_.Path("tmp")) + " ";
    }

    // Runs in the scratch folder as a script does; `input` is "printf ... |" or "" for a closed
    // standard input; `as` runs it as another user. Standard error follows standard output.
    TCommandResult Run(const std::string& arguments, const std::string& input = "", const std::string& as = "") {
        const std::string program = Environment() + as + Quoted(MORDALE_EXECUTABLE) + " " + arguments;
        const std::string redirect = input.empty() ? " </dev/null" : "";
        return RunTool("cd " + Quoted(scratch_.Folder()) + " && timeout 60 sh -c " + Quoted(input + " " + program + redirect + " 2>&1"));
    }

    std::string SettingsFile() const { return scratch_.Path("config/Brelvant/mordale.conf"); }
    void WriteSettings(const std::string& text) {
        fs::create_directories(fs::path(SettingsFile()).parent_path());
        WriteFile(SettingsFile(), text);
    }

    std::vector<std::string> HiddenFiles() const {
        std::vector<std::string> hidden;
        for (const std::string& name : scratch_.Files())
            if (name.starts_with(".")) hidden.push_back(name);
        return hidden;
    }

    TScratchFolder scratch_;
};

// Every settings file that cannot be used as it is stays for the user, who is told where it is
// kept and which settings are used; the next run finds the file written back and says nothing.
TEST_F(RunAnswersTest, ASettingsFileIsNeverReplacedWithoutKeepingItAndSayingWhere) {
    Picture("a.png");
    const std::string binary("\x01\x02\0\xFF settings?", 14);
    // Root reads a file of mode 000: nobody does not.
    const std::string nobody = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    struct Case {
        std::string label, content, reason;
        bool nothingRead;   // the defaults are used
        const char* perPage;  // as written back
        bool unreadable = false, folder = false;
    } cases[] = {
        {"without its key line", "PicsPerPage=6\nMode=Single\n", "its values have no " + ProgramKey + " line before them", false, "6"},
        {"empty", "", "empty", true, "1"},
        {"binary", binary, "not a text file", true, "1"},
        {"a line that cannot be read", ProgramKey + "\nPicsPerPage=4\nBroken line\n", "line 3 cannot be read", false, "4"},
        {"a folder", "", "not a regular file", true, "1", false, true},
        {"mode 000", ProgramKey + "\nPicsPerPage=8\n", "Permission denied", true, "1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(scratch_.Path("config"));
        fs::remove(scratch_.Path("a.pdf"));
        if (c.folder) {
            fs::create_directories(SettingsFile() + "/inside");
        } else {
            WriteSettings(c.content);
        }
        std::string as;
        if (c.unreadable) {
            fs::permissions(SettingsFile(), fs::perms::none);
            for (const std::string& folder : {scratch_.Folder(), scratch_.Path("config"), scratch_.Path("config/Brelvant"), scratch_.Path("tmp")})
                fs::permissions(folder, fs::perms::all);
            as = nobody;
        }
        const TCommandResult run = Run("/S a.png", "", as);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Contains(run.output, "The settings file " + SettingsFile() + " cannot be used as it is (" + c.reason + ").\n" +
                                             "It is kept as " + SettingsFile() + ".bad.")) << run.output;
        EXPECT_TRUE(Contains(run.output, c.nothingRead ? "The default settings are used." : "The settings it holds are used."))
            << run.output;
        EXPECT_FALSE(Contains(run.output, "Brelvant Mordale")) << run.output;
        EXPECT_TRUE(QpdfChecks(scratch_.Path("a.pdf")));
        if (c.folder) {
            EXPECT_TRUE(fs::is_directory(SettingsFile() + ".bad/inside"));
        } else {
            fs::permissions(SettingsFile() + ".bad", fs::perms::owner_read);
            EXPECT_EQ(ReadFile(SettingsFile() + ".bad"), c.content);
        }
        const std::string written = ReadFile(SettingsFile());
        EXPECT_TRUE(written.starts_with(ProgramKey + "\n")) << written;
        EXPECT_TRUE(Contains(written, std::string("\nPicsPerPage=") + c.perPage + "\n")) << written;

        // Written back whole, the file is read without a word.
        const TCommandResult again = Run("/S a.png", "printf 'y\\n' |", as);
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_FALSE(Contains(again.output, "settings file")) << again.output;
    }

    // A file kept earlier stays: the next one gets the next name.
    WriteSettings("");
    const TCommandResult run = Run("/S a.png", "printf 'y\\n' |");
    EXPECT_TRUE(Contains(run.output, "It is kept as " + SettingsFile() + ".bad2.")) << run.output;
    EXPECT_TRUE(fs::is_regular_file(SettingsFile() + ".bad2"));
    EXPECT_TRUE(fs::exists(SettingsFile() + ".bad"));
}

// Kept copies take the names .bad to .bad9; with all nine taken the file is left as it is, and
// the run says, when it starts and when it ends, that the settings are not saved.
TEST_F(RunAnswersTest, TheNinthKeptCopyIsTheLast) {
    Picture("a.png");
    WriteSettings("");
    for (int number = 1; number <= 8; ++number)
        WriteFile(SettingsFile() + ".bad" + (number == 1 ? "" : std::to_string(number)), "kept " + std::to_string(number));
    const TCommandResult ninth = Run("/S a.png");
    EXPECT_EQ(ninth.status, 0) << ninth.output;
    EXPECT_TRUE(Contains(ninth.output, "It is kept as " + SettingsFile() + ".bad9.")) << ninth.output;
    EXPECT_TRUE(fs::is_regular_file(SettingsFile() + ".bad9"));
    EXPECT_TRUE(ReadFile(SettingsFile()).starts_with(ProgramKey + "\n"));

    WriteSettings("");
    const TCommandResult full = Run("/S a.png", "printf 'y\\n' |");
    EXPECT_EQ(full.status, 0) << full.output;
    EXPECT_TRUE(Contains(full.output, "The settings file " + SettingsFile() + " cannot be used as it is (empty).\n"
                                      "It cannot be kept aside, so the settings will not be saved.")) << full.output;
    EXPECT_TRUE(Contains(full.output, "The settings were not saved: " + SettingsFile() + " cannot be used as it is (empty) and "
                                      "cannot be kept aside, since " + SettingsFile() + ".bad to " + SettingsFile() +
                                      ".bad9 all exist.\n")) << full.output;
    EXPECT_EQ(ReadFile(SettingsFile()), "");
    EXPECT_FALSE(fs::exists(SettingsFile() + ".bad10"));
    for (int number = 1; number <= 8; ++number)
        EXPECT_EQ(ReadFile(SettingsFile() + ".bad" + (number == 1 ? "" : std::to_string(number))), "kept " + std::to_string(number));
}

// A settings file or folder that cannot be written is named, with the system's reason, and the
// user learns that the settings were not saved; the file stays as it was, with nothing beside it.
TEST_F(RunAnswersTest, SettingsThatCannotBeSavedAreSaidToBeNotSaved) {
    Picture("a.png");
    // Root writes anywhere: the run is made as nobody, whom the modes hold.
    const std::string as = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    for (const std::string& folder : {scratch_.Folder(), scratch_.Path("tmp")}) fs::permissions(folder, fs::perms::all);
    const std::string folder = scratch_.Path("config/Brelvant");
    const std::string settings = ProgramKey + "\nPicsPerPage=6\n";
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms searchable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    for (const bool readOnlyFolder : {false, true}) {
        SCOPED_TRACE(readOnlyFolder ? "a read-only folder" : "a read-only file");
        fs::remove_all(scratch_.Path("config"));
        WriteSettings(settings);
        fs::permissions(scratch_.Path("config"), fs::perms::all);
        fs::permissions(folder, readOnlyFolder ? readOnly | searchable : fs::perms::all);
        fs::permissions(SettingsFile(), readOnlyFolder ? readOnly | fs::perms::owner_write : readOnly);
        const TCommandResult run = Run("/S a.png", "printf 'y\\n' |", as);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Contains(run.output, "The settings were not saved: " + SettingsFile() + " cannot be written (Permission denied).\n"))
            << run.output;
        EXPECT_FALSE(Contains(run.output, "/.mordale.conf")) << run.output;
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(ReadFile(SettingsFile()), settings);
        EXPECT_EQ(RunTool("ls -A " + Quoted(folder)).output, "mordale.conf\n");
    }
}

// A byte-order mark before the first line, as some editors write one, is no part of the file's text.
TEST_F(RunAnswersTest, ASettingsFileThatBeginsWithAByteOrderMarkIsReadAsItIs) {
    Picture("a.png");
    WriteSettings("\xEF\xBB\xBF" + ProgramKey + "\r\nPicsPerPage=6\r\n");
    const TCommandResult run = Run("/S a.png");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(Contains(run.output, "settings")) << run.output;
    EXPECT_FALSE(fs::exists(SettingsFile() + ".bad"));
    const std::string written = ReadFile(SettingsFile());
    EXPECT_TRUE(written.starts_with(ProgramKey + "\n")) << written;
    EXPECT_TRUE(Contains(written, "\nPicsPerPage=6\n")) << written;
}

// A caption font the program cannot use is named once, with why and the font used instead,
// which the next run finds written back; a size at the bound is used without a word.
TEST_F(RunAnswersTest, ACaptionFontThatCannotBeUsedIsNamedOnceWithTheFontUsedInstead) {
    Picture("a.png");
    const std::string sizes = "a caption's size is from 1 to 72 points";
    struct Case {
        std::string name, font, why;
    } cases[] = {
        {"PicNamesFont", "Arial,100,Black", sizes},
        {"PicNamesFont", "Arial,73,Black", sizes},
        {"PicDatesFont", "Liberation Serif,0,Red,Bold", sizes},
        {"PicDatesFont", "Arial,ten,Black", sizes},
        {"PicNamesFont", "Arial,12,Sunset", "its colour is not one the program knows"},
        {"PicNamesFont", ",12,Red", "it names no font"},
        {"PicNamesFont", "Arial,72,Black", ""},
        {"PicNamesFont", "Arial,1,Black", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "=" + c.font);
        fs::remove_all(scratch_.Path("config"));
        WriteSettings(ProgramKey + "\n" + c.name + "=" + c.font + "\n");
        const TCommandResult run = Run("/S a.png", "printf 'y\\n' |");
        EXPECT_EQ(run.status, 0) << run.output;
        const std::string used = c.why.empty() ? c.font : "Arial,10,Black";
        if (c.why.empty()) {
            EXPECT_FALSE(Contains(run.output, "settings")) << run.output;
        } else {
            EXPECT_EQ(CountOf(run.output, "The settings file " + SettingsFile() + " holds " + c.name + "=" + c.font +
                                              ", which cannot be used (" + c.why + ").\n" + used + " is used instead.\n"),
                      1u) << run.output;
        }
        EXPECT_TRUE(Contains(ReadFile(SettingsFile()), "\n" + c.name + "=" + used + "\n"));
        const TCommandResult again = Run("/S a.png", "printf 'y\\n' |");
        EXPECT_FALSE(Contains(again.output, "settings")) << again.output;
    }
}

// Margins that leave the cells no height refuse the book for what they are, captions or none.
TEST_F(RunAnswersTest, MarginsThatLeaveNoRoomRefuseTheBookForThem) {
    Picture("first.png");
    Picture("second.png");
    for (const char* names : {"2", "1"}) {
        SCOPED_TRACE(names);
        WriteSettings(ProgramKey + "\nPaperSizeName=A4\nPicsPerPage=24\nTopMargin=1500\nBottomMargin=1469\nPicNamesPos=" + names +
                      "\nPicDatesPos=2\n");
        const TCommandResult run = Run("/B first.png second.png", "printf 'book\\n' |");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(Contains(run.output, "The margins leave no room for the pictures: at 24 pics a page, cells are 42.7 mm wide "
                                         "and 0.0 mm high. Choose smaller margins or fewer pics per page.\nNo book was written: " +
                                             scratch_.Path("book.pdf")))
            << run.output;
        EXPECT_FALSE(Contains(run.output, "captions")) << run.output;
        EXPECT_FALSE(fs::exists(scratch_.Path("book.pdf")));
        EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
    }
}

// A caption size the font dialog does not offer is not read; a size it offers that leaves the
// pictures no room in their cells refuses the book instead of writing blank pages.
TEST_F(RunAnswersTest, CaptionFontsThatLeaveNoRoomNeverMakeABlankBook) {
    Picture("first.png");
    Picture("second.png");
    struct Case {
        std::string font, perPage;
        int status;
    } cases[] = {
        {"Arial,999999,Black", "1", 0},
        {"Arial,1000,Black", "24", 0},
        {"Arial,200,Black", "2", 0},
        {"Arial,72,Black", "24", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font + " " + c.perPage);
        fs::remove(scratch_.Path("book.pdf"));
        WriteSettings(ProgramKey + "\nPicNamesFont=" + c.font + "\nPicsPerPage=" + c.perPage + "\n");
        const TCommandResult run = Run("/B first.png second.png", "printf 'book\\n' |");
        EXPECT_EQ(run.status, c.status) << run.output;
        // A size that is not read is named; one that is read is not.
        EXPECT_EQ(Contains(run.output, "PicNamesFont=" + c.font + ", which cannot be used"), c.font != "Arial,72,Black")
            << run.output;
        const std::string book = scratch_.Path("book.pdf");
        if (c.status != 0) {
            EXPECT_TRUE(Contains(run.output, "The captions leave no room for the pictures")) << run.output;
            EXPECT_TRUE(Contains(run.output, "No book was written: " + book)) << run.output;
            EXPECT_FALSE(Contains(run.output, "successfully")) << run.output;
            EXPECT_FALSE(fs::exists(book));
            EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
            continue;
        }
        ASSERT_TRUE(QpdfChecks(book)) << run.output;
        // The captions in the default font, and the red-to-blue picture on the page: its colours
        // are the only ones a captioned page of black text on white shows.
        const std::string text = RunTool("pdftotext " + Quoted(book) + " -").output;
        EXPECT_TRUE(Contains(text, "first")) << text;
        EXPECT_TRUE(Contains(text, "second")) << text;
        ASSERT_EQ(RunTool("pdftoppm -f 1 -l 1 -singlefile -r 30 -png " + Quoted(book) + " " + Quoted(scratch_.Path("page"))).status, 0);
        const std::string saturation = RunTool("convert " + Quoted(scratch_.Path("page.png")) +
                                               " -colorspace HSL -channel G -separate -format '%[fx:maxima>0.5]' info:")
                                           .output;
        EXPECT_EQ(saturation, "1");

    }
}

// The usage is asked for with success, and a command line that cannot run says first what is
// wrong, then how to call the program.
TEST_F(RunAnswersTest, UsageAndUsageErrorsWithTheirStatuses) {
    Picture("a.jpg");
    struct Case {
        std::string environment, arguments;
        int status;
        std::string firstErrorLine;  // empty: nothing on standard error, the usage on standard output
    } cases[] = {
        {"", "--help", 0, ""},
        {"", "-h", 0, ""},
        {"DISPLAY=:31999 ", "--help", 0, ""},
        {"", "", 2, "mordale: no display for the window"},
        {"", "/W a.jpg", 2, "mordale: no display for the window"},
        {"", "--bogus", 2, "mordale: unknown option --bogus"},
        {"DISPLAY=:31999 ", "--bogus a.jpg", 2, "mordale: unknown option --bogus"},
        {"", "a.jpg", 2, "mordale: no switch before a.jpg (/S or /B converts without a window), and no display for the window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment + c.arguments);
        const TCommandResult run = RunTool("cd " + Quoted(scratch_.Folder()) + " && " + Environment() + c.environment +
                                               "timeout 60 " + Quoted(MORDALE_EXECUTABLE) + " " + c.arguments +
                                               " 2>errors </dev/null",
                                           false);
        const std::string errors = ReadFile(scratch_.Path("errors"));
        EXPECT_EQ(run.status, c.status) << run.output << errors;
        if (c.firstErrorLine.empty()) {
            EXPECT_TRUE(run.output.starts_with("Usage: mordale")) << run.output;
            EXPECT_EQ(errors, "");
        } else {
            EXPECT_EQ(run.output, "");
            EXPECT_TRUE(errors.starts_with(c.firstErrorLine + "\n\nUsage: mordale")) << errors;
        }
    }
    EXPECT_FALSE(fs::exists(scratch_.Path("a.pdf")));
}

// Each failure is written once, as it happens, with no title line; the end names what was not
// converted, with the reasons not told yet.
TEST_F(RunAnswersTest, EachFailureIsWrittenOnce) {
    Picture("good.png");
    Picture("rgb.jpg");
    WriteFile(scratch_.Path("noise.png"), "not a picture");
    const std::string noise = scratch_.Path("noise.png");

    const TCommandResult alone = Run("/S noise.png");
    EXPECT_EQ(alone.status, 1) << alone.output;
    EXPECT_TRUE(alone.output.starts_with("Can't load image : " + noise)) << alone.output;
    EXPECT_EQ(CountOf(alone.output, "Can't load image"), 1u) << alone.output;
    EXPECT_FALSE(Contains(alone.output, "No pic selected")) << alone.output;
    EXPECT_TRUE(alone.output.ends_with("\nNot converted:\n  " + noise + "\n")) << alone.output;

    WriteFile(scratch_.Path("good.pdf"), "the old document");
    const TCommandResult mixed = Run("/S good.png noise.png rgb.jpg#2 missing.jpg");
    EXPECT_EQ(mixed.status, 1) << mixed.output;
    EXPECT_FALSE(Contains(mixed.output, "Brelvant Mordale")) << mixed.output;
    EXPECT_FALSE(Contains(mixed.output, "\r")) << mixed.output;
    EXPECT_EQ(CountOf(mixed.output, "Can't load image"), 1u) << mixed.output;
    EXPECT_EQ(CountOf(mixed.output, "has 1 frame: there is no frame 2"), 1u) << mixed.output;
    EXPECT_EQ(CountOf(mixed.output, "exists and was not overwritten"), 1u) << mixed.output;
    EXPECT_TRUE(mixed.output.ends_with("4 not converted:\n  missing.jpg: no such file\n  " + noise + "\n  " +
                                       scratch_.Path("rgb.jpg#2") + "\n  " + scratch_.Path("good.png") + ": " +
                                       scratch_.Path("good.pdf") + " exists and was not overwritten\n"))
        << mixed.output;
    EXPECT_EQ(ReadFile(scratch_.Path("good.pdf")), "the old document");
}

// The list names the picture that failed as it was asked for, with its frame when one was
// named, however far the file could be read and in a book as in single documents; a book that
// fails for no picture of its own is named itself.
TEST_F(RunAnswersTest, TheListNamesThePictureThatFailedWithTheFrameAskedFor) {
    Picture("r.jpg");
    // Three frames, each beginning with ImageMagick's graphic control extension; t.gif is cut in
    // its second frame, u.gif in its first.
    ASSERT_EQ(RunTool("convert -size 40x30 gradient:red-blue gradient:green-yellow gradient:blue-white " +
                      Quoted(scratch_.Path("whole.gif")))
                  .status,
              0);
    const std::string frames = ReadFile(scratch_.Path("whole.gif")), control("\x21\xF9\x04", 3);
    std::vector<size_t> starts;
    for (size_t at = frames.find(control); at != std::string::npos; at = frames.find(control, at + 1)) starts.push_back(at);
    ASSERT_EQ(starts.size(), 3u);
    WriteFile(scratch_.Path("t.gif"), frames.substr(0, (starts[1] + starts[2]) / 2));
    WriteFile(scratch_.Path("u.gif"), frames.substr(0, (starts[0] + starts[1]) / 2));
    const std::string png = ReadFile(Picture("cut.png"));
    WriteFile(scratch_.Path("cut.png"), png.substr(0, png.size() / 2));
    struct Case {
        std::string arguments, named;
    } cases[] = {
        {"/S t.gif#2", "t.gif#2"},  // fails as it is converted
        {"/S u.gif#2", "u.gif#2"},  // fails as it is added
        {"/S u.gif#1", "u.gif#1"},
        {"/S u.gif", "u.gif"},
        {"/S whole.gif#4", "whole.gif#4"},
        {"/S r.jpg#2", "r.jpg#2"},
        {"/S cut.png#1", "cut.png#1"},
        {"/S cut.png", "cut.png"},
        {"/B r.jpg t.gif#2", "t.gif#2"},
        {"/B r.jpg u.gif#2", "u.gif#2"},
        {"/B r.jpg whole.gif#4", "whole.gif#4"},
        {"/B r.jpg cut.png", "cut.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        fs::remove(scratch_.Path("book.pdf"));
        const TCommandResult run = Run(c.arguments, "printf 'book\\n' |");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(run.output.ends_with("\nNot converted:\n  " + scratch_.Path(c.named) + "\n")) << run.output;
    }
    const TCommandResult nowhere = Run("/B r.jpg", "printf 'missing/book\\n' |");
    EXPECT_EQ(nowhere.status, 1) << nowhere.output;
    EXPECT_TRUE(nowhere.output.ends_with("\nNot converted:\n  " + scratch_.Path("missing/book.pdf") + "\n")) << nowhere.output;
}

// A picture that cannot be read is told in one form whatever its kind and wherever it fails
// (its header, or its data once placed): "Can't load image", the file named once, then why.
TEST_F(RunAnswersTest, APictureThatCannotBeReadIsToldInOneFormWhateverItsKind) {
    Picture("good.png");
    for (const std::string kind : {"jpg", "png", "gif", "tif", "bmp"}) {
        WriteFile(scratch_.Path("empty." + kind), "");
        const std::string whole = ReadFile(Picture("whole." + kind, "200x150"));
        WriteFile(scratch_.Path("cut." + kind), whole.substr(0, whole.size() / 2));
    }
    for (const std::string name : {"empty.jpg", "cut.jpg", "empty.png", "cut.png", "empty.gif", "cut.gif", "empty.tif",
                                   "cut.tif", "empty.bmp", "cut.bmp"}) {
        SCOPED_TRACE(name);
        const std::string path = scratch_.Path(name);
        const TCommandResult single = Run("/S " + Quoted(name));
        fs::remove(scratch_.Path("book.pdf"));
        const TCommandResult book = Run("/B good.png " + Quoted(name), "printf 'book\\n' |");
        for (const TCommandResult& run : {single, book}) {
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_EQ(CountOf(run.output, "Can't load image : " + path + " ("), 1u) << run.output;
            // Named once in its message; the list of what was not converted may name it again.
            EXPECT_EQ(CountOf(run.output, path), CountOf(run.output, "\n  " + path + "\n") + 1) << run.output;
        }
        EXPECT_TRUE(single.output.ends_with(")\nNot converted:\n  " + path + "\n")) << single.output;
    }

    // A file that cannot be opened gives the system's reason. Root opens any file: nobody does not.
    const std::string as = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    for (const std::string& folder : {scratch_.Folder(), scratch_.Path("tmp")}) fs::permissions(folder, fs::perms::all);
    fs::remove_all(scratch_.Path("config"));
    for (const std::string name : {"whole.jpg", "whole.png", "whole.tif"}) {
        fs::permissions(scratch_.Path(name), fs::perms::none);
        const TCommandResult run = Run("/S " + name, "", as);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(run.output.starts_with("Can't load image : " + scratch_.Path(name) + " (Permission denied)\n")) << run.output;
    }
}

// The program's temporary folder goes with the signal that ends it, however early.
TEST_F(RunAnswersTest, ASignalLeavesNoTemporaryFolder) {
    Picture("a.jpg");
    WriteFile(scratch_.Path("a.pdf"), "the old document");
    for (const char* signal : {"TERM", "INT", "HUP"}) {
        SCOPED_TRACE(signal);
        // Stopped while it waits for the answer to "Overwrite?", before any document is begun;
        // the answers come through a pipe that stays open and silent.
        const std::string script = "rm -f answers said; mkfifo answers; " + Environment() + "env --default-signal=" + signal +
                                   " " + Quoted(MORDALE_EXECUTABLE) + " /S a.jpg <answers >said 2>&1 & pid=$!; exec 3>answers; "
                                   "for i in $(seq 600); do grep -q 'Overwrite?' said && break; sleep 0.05; done; "
                                   "ls -A tmp; kill -" + signal + " $pid; wait $pid; echo status $?; exec 3>&-";
        const TCommandResult run = RunTool("cd " + Quoted(scratch_.Folder()) + " && sh -c " + Quoted(script));
        // The folder existed while the program ran, and ends with it.
        EXPECT_TRUE(Contains(run.output, "Brelvant_Mordale-")) << run.output;
        EXPECT_FALSE(Contains(run.output, "status 0")) << run.output;
        EXPECT_EQ(RunTool("ls -A " + Quoted(scratch_.Path("tmp"))).output, "") << run.output;
        EXPECT_EQ(ReadFile(scratch_.Path("a.pdf")), "the old document");
    }
}

}  // namespace
