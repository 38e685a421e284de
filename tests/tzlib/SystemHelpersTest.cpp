/*
 * Tests the system helpers: temporary folder, paper size, folders that exist only on Windows,
 * screen scaling, library entries, desktop entries and their Exec lines, opening addresses,
 * sending mail, msmtp accounts and the file-backed registry. TDesktopFixture points every XDG
 * variable into a scratch folder and clears ProtocolCommands, so only the files a test writes
 * there decide what is found. Tests that launch programs put recording scripts first on the PATH:
 * InstallRecordingCommands for xdg-open and xdg-email, TSendmailFixture for sendmail. The tests
 * then read back what those scripts were given. ErrorOf turns a thrown EBrelvantError into its
 * code and parameter, so failures can be compared as values.
 */
#include "tzlib/SystemHelpers.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "TestSupport.h"
#include "platform/Classes.h"
#include "tzlib/Errors.h"
#include "tzlib/MailConfig.h"
#include "tzlib/MailMessage.h"
#include "tzlib/DesktopExec.h"
#include "tzlib/Registry.h"
#include "tzlib/TextFormats.h"

namespace fs = std::filesystem;

namespace {

// Returns the code and parameter of the EBrelvantError the call throws, or {0, ""} when it returns
// normally; any other exception passes through.
std::pair<int32_t, std::string> ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EBrelvantError& e) {
        return {e.ErrorCode, e.ErrorParam};
    }
    return {0, ""};
}

// Private XDG folders, so that only the test's own associations count.
class TDesktopFixture : public testing::Test {
protected:
    // XDG_DATA_DIRS keeps /usr/share after the private share folder, and XDG_CURRENT_DESKTOP is
    // removed, so desktop-specific association files play no part.
    TDesktopFixture()
        : configHome("XDG_CONFIG_HOME", folder.Path("config")),
          configDirs("XDG_CONFIG_DIRS", folder.Path("etc")),
          dataHome("XDG_DATA_HOME", folder.Path("data")),
          dataDirs("XDG_DATA_DIRS", folder.Path("share") + ":/usr/share"),
          desktop("XDG_CURRENT_DESKTOP", std::nullopt) {
        // "bin" holds the recording scripts and "record" receives what they were given; the
        // applications folders must exist before entries are written into them.
        for (const char* name : {"config", "etc", "data/applications", "share/applications", "bin", "record"})
            fs::create_directories(folder.Path(name));
        // Cleared here and in the destructor so commands one test sets or loads never reach the
        // next.
        ProtocolCommands = {};
    }
    ~TDesktopFixture() override { ProtocolCommands = {}; }

    // The action group carries a different Exec, so a reader that took the action's Exec instead
    // of the main entry's would return "other" and fail the expectations.
    void AddProgram(const std::string& id, const std::string& exec) {
        WriteFile(folder.Path("data/applications/" + id), "[Desktop Entry]\nType=Application\nName=" + id +
                                                            "\nExec=" + exec + "\n\n[Desktop Action x]\nExec=other\n");
    }

    // Stand-ins for xdg-open and xdg-email on the PATH that record their arguments, a line each.
    void InstallRecordingCommands() {
        // Each script writes its arguments, one per line, to a .tmp file and then renames it, so
        // Recorded never sees a half-written record once the file exists.
        for (const char* name : {"xdg-open", "xdg-email"}) {
            const std::string script = folder.Path("bin/" + std::string(name));
            const std::string record = folder.Path("record/" + std::string(name));
            WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record + ".tmp\"\n" +
                                  "mv \"" + record + ".tmp\" \"" + record + "\"\n");
            // owner_all includes the execute bit the shell needs to run the script.
            fs::permissions(script, fs::perms::owner_all);
        }
        // Prepended so these scripts are found before any installed xdg-open or xdg-email.
        path.emplace("PATH", folder.Path("bin") + ":" + std::getenv("PATH"));
    }

    // The arguments a stand-in received; it runs detached, so wait for it.
    std::string Recorded(const std::string& name) {
        const std::string file = folder.Path("record/" + name);
        // Polls for at most 500 x 20 ms, ten seconds, because the command runs detached and may
        // not have written yet when the call returns.
        for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ReadFile(file);
    }

    TLibrarySettingsGuard settings;
    TScratchFolder folder;
    // Declared after folder because their initialisers call folder.Path; members are built in
    // declaration order, so moving folder below them would use it unconstructed.
    TEnvironmentGuard configHome, configDirs, dataHome, dataDirs, desktop;
    // Empty unless a test installs programs; emplace then sets PATH for the rest of the test.
    std::optional<TEnvironmentGuard> path;
};

// Mixed letter case and the trailing slash come back unchanged; with TMPDIR removed the answer is
// "/tmp/".
TEST(SystemFolders, TempFolderKeepsItsLetterCase) {
    TEnvironmentGuard tmp("TMPDIR", "/var/Tmp/Mixed/");
    EXPECT_EQ(GetTempFolder(), "/var/Tmp/Mixed/");
    TEnvironmentGuard none("TMPDIR", std::nullopt);
    EXPECT_EQ(GetTempFolder(), "/tmp/");
}

// LC_ALL and LANG are removed so that LC_PAPER alone decides the answer.
TEST(SystemFolders, DefaultPaperComesFromTheLocalesPaperSetting) {
    TEnvironmentGuard all("LC_ALL", std::nullopt), lang("LANG", std::nullopt);
    {
        TEnvironmentGuard paper("LC_PAPER", "C");
        // The "C" locale gives A4.
        EXPECT_EQ(GetDefaultPaperSize(), DMPAPER_A4);
    }
    TLocaleProvider american("en_US.UTF-8"), german("de_DE.UTF-8");
    // Both locales must be installed, or the expectations below would test only the fallback.
    ASSERT_TRUE(american.Available() && german.Available());
    const TLocaleLookupLeakGuard guard;
    {
        TEnvironmentGuard paper("LC_PAPER", "en_US.UTF-8");
        EXPECT_EQ(GetDefaultPaperSize(), DMPAPER_LETTER);
    }
    {
        TEnvironmentGuard paper("LC_PAPER", "de_DE.UTF-8");
        EXPECT_EQ(GetDefaultPaperSize(), DMPAPER_A4);
    }
    {
        TEnvironmentGuard paper("LC_PAPER", "xx_NOWHERE.UTF-8");
        // A locale that does not exist falls back to A4, as "C" does.
        EXPECT_EQ(GetDefaultPaperSize(), DMPAPER_A4);
    }
}

// Folders and settings of Windows have no counterpart here: every query answers empty text.
TEST(SystemFolders, WindowsFoldersAndSettingsAreEmpty) {
    // Each answer is computed as the table is built; the name only labels a failure.
    const struct {
        const char* name;
        std::string answer;
    } cases[] = {
        {"GetWindowsFolder", GetWindowsFolder()},
        {"GetSystemFolder", GetSystemFolder()},
        {"GetWindowsSetting ProgramFilesDir", GetWindowsSetting("ProgramFilesDir")},
        {"GetWindowsSetting CommonFilesDir", GetWindowsSetting("CommonFilesDir")},
        {"GetProgramFilesFolder", GetProgramFilesFolder()},
    };
    for (const auto& c : cases) EXPECT_EQ(c.answer, "") << c.name;
}

// 275 comes back unchanged: without a screen the factor is 96/96, so 275 * 96 / 96 = 275.
TEST(SystemFolders, ScalesFrom96DpiWithoutAScreen) { EXPECT_EQ(ScaleToScreenDpi(275), 275); }

TEST(SystemFolders, EntriesOfALoadedLibrary) {
    TLibrarySettingsGuard settings;
    void* libc = ::dlopen("libc.so.6", RTLD_NOW);
    ASSERT_NE(libc, nullptr);
    // A found symbol gives the same address dlsym returns.
    EXPECT_EQ(GetProcAddressChecked("strlen", libc), ::dlsym(libc, "strlen"));
    // A missing symbol throws error 30 with the symbol's name as its parameter.
    EXPECT_EQ(ErrorOf([&] { GetProcAddressChecked("DllRegisterServer", libc); }),
              (std::pair<int32_t, std::string>{30, "DllRegisterServer"}));
    ::dlclose(libc);
}

using TArguments = std::vector<std::string>;

TEST_F(TDesktopFixture, FindsTheProgramForAnExtensionAsAnArgumentList) {
    AddProgram("viewer.desktop", "\"/opt/My Viewer/viewer\" %f");
    WriteFile(folder.Path("data/applications/hidden.desktop"), "[Desktop Entry]\nExec=hidden %f\nHidden=true\n");
    // Of the default applications, missing.desktop has no file and hidden.desktop is marked
    // Hidden, so viewer.desktop is the first usable one; the added other.desktop has no file
    // either.
    WriteFile(folder.Path("config/mimeapps.list"),
              "[Added Associations]\napplication/pdf=other.desktop;\n"
              "[Default Applications]\napplication/pdf=missing.desktop;hidden.desktop;viewer.desktop;\n");
    // The quoted path with its blank stays one argument and the %f field code is dropped.
    EXPECT_EQ(GetProgramForExtension(".pdf"), TArguments{"/opt/My Viewer/viewer"});
    EXPECT_EQ(GetProgramForExtension(".PDF"), TArguments{"/opt/My Viewer/viewer"});  // as Windows does
    // An unknown extension gives an empty list rather than an error.
    EXPECT_EQ(GetProgramForExtension(".mordale-unknown"), TArguments{});

    AddProgram("blender.desktop", "blender --open %F");
    WriteFile(folder.Path("share/applications/mimeinfo.cache"), "[MIME Cache]\napplication/x-blender=blender.desktop;\n");
    // Without a leading dot the extension is still found, here through mimeinfo.cache in the data
    // folders; %F is dropped.
    EXPECT_EQ(GetProgramForExtension("blend"), (TArguments{"blender", "--open"}));
}

// Quotes, escapes and field codes as desktop entries write them; the document's own argument is
// left for the caller.
TEST_F(TDesktopFixture, ReadsDesktopCommandLinesAsArguments) {
    // Only its path matters: %k expands to it.
    const std::string file = "/usr/share/applications/tool.desktop";
    const struct {
        std::string exec;
        TArguments expected;
    } cases[] = {
        {"tool", {"tool"}},
        {"  tool   -x  ", {"tool", "-x"}},
        {"\"/opt/a b/tool\" \"\" --title=\"My \\\"Tool\\\"\"", {"/opt/a b/tool", "", "--title=My \"Tool\""}},
        {"sh -c \"echo \\\"\\$HOME\\\" 100%%\" x", {"sh", "-c", "echo \"$HOME\" 100%%", "x"}},
        {"tool %i --name %c --entry=%k 100%%", {"tool", "--icon", "tool-icon", "--name", "Tool", "--entry=" + file, "100%"}},
        {"tool --file=%f %U %u %F %d %D %n %N %v %m end", {"tool", "end"}},
        {"tool \"%f\"", {"tool", "%f"}},  // quoted: text, not a code
        {"tool \"open", {}},
        {"tool %z", {}},
        {"tool %", {}},
    };
    // Runs of blanks split arguments; "" stays an empty argument. Inside quotes a backslash
    // escapes the next character, and a field code stays literal text, "%%" included. Unquoted, %%
    // becomes %, %i becomes --icon and the icon, %c the name and %k the file. A word holding a
    // file code, as --file=%f does, is dropped whole. An unclosed quote, an unknown code or a lone
    // trailing % rejects the whole line as an empty list.
    for (const auto& c : cases)
        EXPECT_EQ(ProgramArguments({file, c.exec, "Tool", "tool-icon"}), c.expected) << c.exec;
    // With no icon, %i gives no words at all, not an empty --icon pair.
    EXPECT_EQ(ProgramArguments({file, "tool %i x", "Tool", ""}), (TArguments{"tool", "x"}));
}

TEST_F(TDesktopFixture, KnowsProtocolsAndTheirPrograms) {
    const std::pair<std::string, int> urls[] = {
        {"http://example.org", protoHttp}, {"HTTPS://example.org", protoHttps}, {"Ftp://host/file", protoFtp},
        {"MailTo:ann@example.org", protoMailto}, {"its:help.chm", protoIts}, {":x", protoNone},
        {"file:///tmp/a.pdf", protoNone}, {"example.org", protoNone}, {"/tmp/a:b", protoNone},
    };
    // The scheme is matched in any letter case; an empty scheme, file:, a bare host and a path
    // with a colon have no protocol.
    for (const auto& [url, protocol] : urls) EXPECT_EQ(ProtocolOfUrl(url), protocol) << url;

    AddProgram("browser.desktop", "browser %u");
    WriteFile(folder.Path("config/mimeapps.list"), "[Default Applications]\nx-scheme-handler/http=browser.desktop\n");
    // "its" has no handler of its own in mimeapps.list and gets the http command.
    LoadProtocolCommands();
    EXPECT_EQ(ProtocolCommands[protoHttp], "browser %u");
    EXPECT_EQ(ProtocolCommands[protoIts], "browser %u");
    ProtocolCommands[protoHttp] = "kept";
    // The hand-set value survives a second load, so an earlier load is never repeated or
    // overwritten.
    LoadProtocolCommands();  // loads only once
    EXPECT_EQ(ProtocolCommands[protoHttp], "kept");
}

TEST_F(TDesktopFixture, OpensAddressesWithTheDesktopsOpeners) {
    InstallRecordingCommands();
    // Text without a scheme is error 89 with the whole text as parameter.
    EXPECT_EQ(ErrorOf([] { OpenUrl("example.org"); }), std::make_pair(89, std::string("example.org")));
    // With no command known for ftp, the error is 1314 naming the scheme.
    EXPECT_EQ(ErrorOf([] { OpenUrl("ftp://example.org"); }), std::make_pair(1314, std::string("ftp")));

    ProtocolCommands[protoHttp] = "browser %u";
    ProtocolCommands[protoMailto] = "mailer %u";
    OpenUrl("http://example.org/a b");
    // The address goes to xdg-open as one argument, its blank kept.
    EXPECT_EQ(Recorded("xdg-open"), "http://example.org/a b\n");
    OpenUrl("MailTo:support@example.org?subject=Mordale%20help&body=Hello");
    // mailto addresses go to xdg-email instead, the scheme lowered to "mailto" and the rest left
    // as written.
    EXPECT_EQ(Recorded("xdg-email"), "mailto:support@example.org?subject=Mordale%20help&body=Hello\n");
}

TEST_F(TDesktopFixture, SendsMailThroughTheComposer) {
    InstallRecordingCommands();
    // The last argument true shows the mail in the composer. Recipients lose the MAILTO: prefix
    // and are split on ';', with empty entries and "-x" left out. Attachments are split on CRLF
    // into one --attach each, and the recipients come last.
    SendMail("MAILTO:ann@example.org;bob@example.org;;-x;", "Brelvant Mordale", "/tmp/a.pdf\r\n/tmp/b c.pdf", "Hello",
             true);
    EXPECT_EQ(Recorded("xdg-email"),
              "--subject\nBrelvant Mordale\n--body\nHello\n--attach\n/tmp/a.pdf\n--attach\n/tmp/b c.pdf\n"
              "ann@example.org\nbob@example.org\n");

    // A PATH holding only the record folder finds no composer, which is error 87 with an empty
    // parameter.
    TEnvironmentGuard noPrograms("PATH", folder.Path("record"));
    EXPECT_EQ(ErrorOf([] { SendMail("ann@example.org", "", "", "", true); }), std::make_pair(87, std::string()));
}

// A stand-in for sendmail on the PATH keeps its arguments and the message it was given, and exits
// with the status written in its folder's "status" file.
class TSendmailFixture : public TDesktopFixture {
protected:
    // EMAIL gives the sender address the message's From line shows.
    TSendmailFixture() : email("EMAIL", "me@example.org") {
        const std::string script = folder.Path("bin/sendmail");
        // The script keeps its arguments and standard input, then exits with the number in the
        // status file; status 0 means sent.
        WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + folder.Path("record/arguments") + "\"\ncat > \"" +
                              folder.Path("record/message") + "\"\nexit $(cat \"" + folder.Path("status") + "\")\n");
        fs::permissions(script, fs::perms::owner_all);
        WriteFile(folder.Path("status"), "0");
        // Set here because these tests do not call InstallRecordingCommands.
        path.emplace("PATH", folder.Path("bin") + ":" + std::getenv("PATH"));
    }

    // The message as Python's mail parser reads it: the headers, the text and each attachment.
    std::string Parsed() {
        const std::string script = folder.Path("parse.py");
        WriteFile(script,
                  "import email, email.policy, hashlib, sys\n"
                  "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
                  "print('From:', m['From'].addresses[0].addr_spec)\n"
                  "print('To:', ', '.join(a.addr_spec for a in m['To'].addresses))\n"
                  "print('Subject:', m['Subject'])\n"
                  "print('Text:', repr(m.get_body(('plain',)).get_content()))\n"
                  "for part in m.iter_attachments():\n"
                  "    print('Attachment:', part.get_filename(), hashlib.md5(part.get_content()).hexdigest())\n");
        // Compares the message as Python's standard email package decodes it, so header encoding
        // and attachment transfer encoding may take any valid form.
        return RunTool("python3 " + Quoted(script) + " " + Quoted(folder.Path("record/message"))).output;
    }

    TEnvironmentGuard email;
};

TEST_F(TSendmailFixture, SendsWithoutShowingThroughSendmail) {
    WriteFile(folder.Path("Book.pdf"), "%PDF-1.3 book");
    WriteFile(folder.Path("\xC3\x89t\xC3\xA9 \"1\".pdf"), std::string(5000, '\x01'));
    // false sends straight through sendmail. The attachment name mixes non-ASCII letters and
    // quotes, and the body holds a line of a lone dot.
    SendMail("MAILTO:ann@example.org;bob@example.org;", "Pictures of Z\xC3\xBCrich",
             folder.Path("Book.pdf") + "\r\n" + folder.Path("\xC3\x89t\xC3\xA9 \"1\".pdf"), "Hello,\n.\nsee the books",
             false);
    // -t takes the recipients from the headers; -oi keeps a line of a lone dot from ending the
    // message.
    EXPECT_EQ(ReadFile(folder.Path("record/arguments")), "-t\n-oi\n");
    // Each attachment's MD5 is computed from the same bytes by shell tools; md5sum's line ending
    // supplies the newline Python's print adds.
    EXPECT_EQ(Parsed(), "From: me@example.org\nTo: ann@example.org, bob@example.org\n"
                        "Subject: Pictures of Z\xC3\xBCrich\nText: 'Hello,\\n.\\nsee the books'\n"
                        "Attachment: Book.pdf " + RunTool("printf '%s' '%PDF-1.3 book' | md5sum | cut -c1-32").output +
                        "Attachment: \xC3\x89t\xC3\xA9 \"1\".pdf " +
                        RunTool("head -c 5000 /dev/zero | tr '\\0' '\\1' | md5sum | cut -c1-32").output);
}

// Sender names with the characters that mean something in an address line, or beyond ASCII, read
// back whole.
TEST_F(TSendmailFixture, SenderNamesReadBackWhole) {
    for (const std::string name : {"Ann Q. \"Jo\" Public, Jr.", "Zo\xC3\xAB Back\\slash", "Plain"}) {
        TMailMessage message;
        message.senderName = name;
        message.senderAddress = "ann@example.org";
        message.recipients = {"bob@example.org"};
        // The second argument 0 is the time the Date header shows, which is why 1970-01-01 is
        // expected.
        WriteFile(folder.Path("record/message"), ComposeMailMessage(message, 0));
        const std::string script = folder.Path("name.py");
        WriteFile(script, "import email, email.policy, sys\n"
                          "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
                          "print(m['From'].addresses[0].display_name, m['Date'], sep='|')\n");
        // display_name must give back the name exactly, quotes, comma, backslash and non-ASCII
        // letters included.
        EXPECT_EQ(RunTool("python3 " + Quoted(script) + " " + Quoted(folder.Path("record/message"))).output,
                  name + "|Thu, 01 Jan 1970 00:00:00 +0000\n");
    }
}

// Whatever keeps the message from being sent is error 87; sendmail never sees a message that
// would smuggle in a header of its own.
TEST_F(TSendmailFixture, AMailThatCannotBeSentIsError87) {
    // reachesSendmail tells whether the message must have been handed to sendmail: only sendmail's
    // own refusal, exit status 75, gets that far.
    const struct {
        const char* what;
        std::string recipients, attachments, status;
        bool reachesSendmail;
    } cases[] = {
        {"sendmail refuses it", "ann@example.org", "", "75", true},
        {"an attachment is missing", "ann@example.org", folder.Path("missing.pdf"), "0", false},
        {"no recipient", ";MAILTO:;", "", "0", false},
        {"a line break in a recipient", "ann@example.org\nBcc: eve@example.org", "", "0", false},
    };
    for (const auto& c : cases) {
        // Removed before each case so the existence check below reflects that case alone.
        fs::remove(folder.Path("record/message"));
        WriteFile(folder.Path("status"), c.status);
        EXPECT_EQ(ErrorOf([&] { SendMail(c.recipients, "Subject", c.attachments, "Body", false); }),
                  std::make_pair(87, std::string()))
            << c.what;
        // A recipient holding a line break is rejected before sendmail runs, so no Bcc header can
        // reach it.
        EXPECT_EQ(fs::exists(folder.Path("record/message")), c.reachesSendmail) << c.what;
    }
    // Without any sendmail the same failure comes; a machine with a mail transfer agent of its own
    // would send this one.
    if (fs::exists("/usr/sbin/sendmail") || fs::exists("/usr/lib/sendmail")) return;
    fs::remove(folder.Path("bin/sendmail"));
    EXPECT_EQ(ErrorOf([] { SendMail("ann@example.org", "", "", "", false); }), std::make_pair(87, std::string()));
}

// The installed entry starts this very program by its full path, and its icon, shipped beside
// it, goes into the user's icon theme folder of its size; unregistering removes both.
TEST_F(TDesktopFixture, RegisteringInstallsTheDesktopEntryAndUnregisteringRemovesIt) {
    const std::string entry = folder.Path("mordale-menu.desktop");
    const std::string installed = folder.Path("data/applications/mordale-menu.desktop");
    const std::string icon = folder.Path("data/icons/hicolor/20x10/apps/menu-icon.png");
    // The action's Exec names a program by a quoted path; both Exec lines must come to name this
    // test program.
    WriteFile(entry, "[Desktop Entry]\nType=Application\nName=Make PDF\nIcon=menu-icon\nExec=mordale /S %F\n\n"
                     "[Desktop Action Book]\nName=Book\nExec=\"/old place/mordale\" /B %F\n");
    // The 20x10 picture decides the hicolor size folder the icon goes into.
    ASSERT_EQ(RunTool("convert -size 20x10 xc:red " + Quoted(folder.Path("menu-icon.png"))).status, 0);
    RegisterComServer(entry, true);
    // Only the first word of each Exec changes; the arguments after it, %F included, are kept.
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(ReadFile(installed), "[Desktop Entry]\nType=Application\nName=Make PDF\nIcon=menu-icon\nExec=" + program +
                                       " /S %F\n\n[Desktop Action Book]\nName=Book\nExec=" + program + " /B %F\n");
    EXPECT_EQ(ReadFile(icon), ReadFile(folder.Path("menu-icon.png")));
    RegisterComServer(entry, false);
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_FALSE(fs::exists(icon));

    RegisterComServer(entry, true);
    fs::remove(entry);
    // Registration fails with error 4 when the entry is gone, and the files the earlier
    // registration installed are removed, as the next two lines check.
    EXPECT_EQ(ErrorOf([&] { RegisterComServer(entry, true); }).first, 4);  // nothing to register
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_FALSE(fs::exists(icon));
    // Unregistering after the failure must still succeed.
    RegisterComServer(entry, false);

    // An entry whose icon is missing is not installed either.
    WriteFile(entry, "[Desktop Entry]\nType=Application\nName=Make PDF\nIcon=lost-icon\nExec=mordale %F\n");
    // The entry exists but names an icon with no file beside it: same error 4, nothing installed.
    EXPECT_EQ(ErrorOf([&] { RegisterComServer(entry, true); }).first, 4);
    EXPECT_FALSE(fs::exists(installed));
}

// A program path as the first word of an Exec line: read back as the same path by our reader,
// and accepted by the desktop's own validator.
TEST_F(TDesktopFixture, AProgramPathBecomesAnExecWordThatReadsBackTheSame) {
    const struct {
        std::string program, word;
    } cases[] = {
        {"/usr/bin/mordale", "/usr/bin/mordale"},
        {"/opt/my apps/mordale", "\"/opt/my apps/mordale\""},
        {"/opt/a\"b$c`d\\e/mordale", "\"/opt/a\\\"b\\$c\\`d\\\\e/mordale\""},
        {"/opt/100%/mordale", "/opt/100%%/mordale"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExecProgramWord(c.program), c.word) << c.program;
        // Read back by the same reader, the word gives the original path, and %F is dropped.
        EXPECT_EQ(ProgramArguments({"", c.word + " /W %F", "", ""}), (TArguments{c.program, "/W"})) << c.program;
        std::string escaped;  // the file's string escapes
        // Desktop files add their own string escaping on top of the Exec quoting, which doubles
        // each backslash once more.
        for (const char ch : c.word) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        const std::string file = folder.Path("check.desktop");
        WriteFile(file, "[Desktop Entry]\nType=Application\nName=Mordale\nExec=" + escaped + " /W %F\n");
        // The validator must exit 0 and print nothing, which also rules out warnings.
        const TCommandResult validated = RunTool("desktop-file-validate " + Quoted(file));
        EXPECT_EQ(validated.status, 0) << c.program << "\n" << validated.output;
        EXPECT_EQ(validated.output, "") << c.program;
    }
}

TEST_F(TDesktopFixture, MailIdentityComesFromTheAccountAndEmail) {
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    // The full name is the part of the GECOS field before its first comma.
    const std::string fullName = TextBefore(account->pw_gecos ? account->pw_gecos : "", ',');
    {
        TEnvironmentGuard email("EMAIL", "ann@example.org");
        EXPECT_EQ(GetMailSenderAddress(), "ann@example.org");
        EXPECT_EQ(GetMailSenderName(), fullName);
    }
    TEnvironmentGuard email("EMAIL", std::nullopt);
    TStringList list;
    ReadMailAccounts(list);
    // Without EMAIL, no SenderAddress entry is listed at all, not even an empty one.
    EXPECT_EQ(list.IndexOf("SenderAddress="), -1);
    EXPECT_EQ(GetMailSenderAddress(), "");
}

namespace {

// The account the sending program itself takes when none is asked for, as it shows it without
// sending; nullopt when it has none to take.
std::optional<TMailAccount> MsmtpsOwnAccount(const std::string& config) {
    TScratchFolder folder;
    const std::string file = folder.Path("msmtprc");
    WriteFile(file, config);
    // Owner read and write only, since msmtp refuses a configuration file that others may read.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // --pretend shows the settings of the account msmtp would use without sending anything.
    const std::string shown = RunTool("msmtp -C " + Quoted(file) + " --pretend").output;
    // Without this line msmtp chose no account: without -a it takes only the account named
    // default.
    if (shown.find("using account default from") == std::string::npos) return std::nullopt;
    // Finds "\nname = " and returns the rest of that line. For "\nhost = h.example\n", start lies
    // 1 + 4 + 3 = 8 characters past the match, at "h.example". "(not set)" becomes empty, and a
    // missing line gives "?", which no expected value in the table equals.
    const auto value = [&shown](const std::string& name) {
        const size_t at = shown.find("\n" + name + " = ");
        if (at == std::string::npos) return std::string("?");
        const size_t start = at + name.size() + 4, end = shown.find('\n', start);
        const std::string text = shown.substr(start, end - start);
        return text == "(not set)" ? std::string() : text;
    };
    return TMailAccount{value("from"), value("host"), value("user")};
}

// From, host and user, compared and printed together.
std::array<std::string, 3> Fields(const TMailAccount& account) { return {account.from, account.host, account.user}; }

}  // namespace

// The sending program's account: "default", else the first, with the defaults before it and what
// it inherits; settings before any section are the account "default"; quotes around an argument
// keep its blanks. Where msmtp itself takes an account, it shows the same.
TEST(MailConfig, TheAccountIsTheDefaultOrTheFirst) {
    // msmtpTakesIt is false where msmtp picks no account of its own (no account named default), so
    // only this reader's answer is checked. In the quoted cases only the enclosing quotes go:
    // backslashes and inner quotes stay as written, and a lone " is kept as text.
    const struct {
        const char* what;
        std::string config;
        TMailAccount expected;
        bool msmtpTakesIt;
    } cases[] = {
        {"one account", "account work\nhost smtp.example.org\nfrom ann@example.org\nuser ann\n",
         {"ann@example.org", "smtp.example.org", "ann"}, false},
        {"the first of two", "account a\nhost a.example.org\naccount b\nhost b.example.org\n", {"", "a.example.org", ""},
         false},
        {"the one named default", "account a\nhost a.example.org\naccount default\nhost d.example.org\n",
         {"", "d.example.org", ""}, true},
        {"defaults and inheritance",
         "# mail\r\ndefaults\r\nuser everyone\r\nhost all.example.org\r\n\r\naccount home\r\nfrom me@home.example\r\n"
         "account work : home\r\n\thost   smtp.work.example  \r\naccount default : work\r\n",
         {"me@home.example", "smtp.work.example", "everyone"}, true},
        {"defaults apply only to later accounts", "account early\nhost early.example\ndefaults\nuser late\n",
         {"", "early.example", ""}, false},
        // An heir takes what its parents set themselves or inherited, over the defaults in force
        // where the heir is defined, not the defaults its parents were defined under.
        {"defaults given again before an heir",
         "defaults\nhost dflt\naccount a\nuser ua\ndefaults\nhost later\naccount default : a\n", {"", "later", "ua"}, true},
        {"an heir of an heir of the earlier defaults",
         "defaults\nhost d1\naccount a\nuser ua\naccount b : a\ndefaults\nhost later\naccount default : b\n",
         {"", "later", "ua"}, true},
        {"what a parent set over the later defaults",
         "defaults\nhost d1\naccount a\nuser ua\nhost ha\naccount b : a\ndefaults\nhost later\nfrom lf\n"
         "account default : b\n",
         {"lf", "ha", "ua"}, true},
        {"settings before any section", "host nowhere.example\naccount a\nuser ann\n", {"", "nowhere.example", ""}, true},
        {"settings and no section", "host smtp.example.org\nfrom ann@example.org\n",
         {"ann@example.org", "smtp.example.org", ""}, true},
        {"quoted arguments", "account default\nhost \"h.example\"\nuser \" Ann \\\"Q\\\" \\\\ \"\nfrom \"a\"b\"\n",
         {"a\"b", "h.example", " Ann \\\"Q\\\" \\\\ "}, true},
        {"quotes that enclose nothing", "account default\nhost h.example\nuser \"\nfrom \"\"\n", {"", "h.example", "\""},
         true},
        {"no account", "defaults\nhost smtp.example.org\n", {}, false},
        {"empty", "", {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fields(MsmtpAccount(c.config)), Fields(c.expected)) << c.what;
        const std::optional<TMailAccount> msmtps = MsmtpsOwnAccount(c.config);
        // A mismatch here means the table's flag is wrong, so the case stops before comparing.
        ASSERT_EQ(msmtps.has_value(), c.msmtpTakesIt) << c.what;
        if (msmtps) {
            EXPECT_EQ(Fields(*msmtps), Fields(c.expected)) << c.what;
        }
    }
}

// The user's file comes first, then the one in the user's configuration folder, then the system's.
TEST_F(TDesktopFixture, MailAccountComesFromTheSendingProgramsConfiguration) {
    // HOME moves into the scratch folder so the user's own ~/.msmtprc plays no part.
    TEnvironmentGuard home("HOME", folder.Path("home"));
    fs::create_directories(folder.Path("home"));
    EXPECT_EQ(MsmtpConfigFiles(), (std::vector<std::string>{folder.Path("home/.msmtprc"),
                                                            folder.Path("config/msmtp/config"), "/etc/msmtprc"}));
    const auto values = [] {
        TStringList list;
        ReadMailAccounts(list);
        return list.Values("ReplyAddress") + "|" + list.Values("SmtpHost") + "|" + list.Values("SmtpUser");
    };
    // A system /etc/msmtprc would supply values; the empty answer is checked only without it.
    if (!fs::exists("/etc/msmtprc")) {
        EXPECT_EQ(values(), "||");
    }
    fs::create_directories(folder.Path("config/msmtp"));
    WriteFile(folder.Path("config/msmtp/config"), "account xdg\nfrom x@example.org\nhost x.example.org\nuser x\n");
    EXPECT_EQ(values(), "x@example.org|x.example.org|x");
    WriteFile(folder.Path("home/.msmtprc"), "account default\nfrom h@example.org\nhost h.example.org\n");
    // The home file wins over the XDG one, and the user stays empty: nothing is taken from the XDG
    // account.
    EXPECT_EQ(values(), "h@example.org|h.example.org|");
    // A file that is no configuration gives nothing, and is not read to its end.
    fs::remove(folder.Path("home/.msmtprc"));
    ASSERT_EQ(::mkfifo(folder.Path("home/.msmtprc").c_str(), 0600), 0);
    // Opening and reading a FIFO with no writer would wait indefinitely, so this call returning
    // shows it is not read. The XDG file still holds account xdg, yet the result is empty.
    EXPECT_EQ(values(), "||");
}

TEST(Registry, OpensKeyPathsComponentByComponent) {
    TScratchFolder folder;
    const std::string file = folder.Path("Brelvant/mordale.conf");
    {
        TRegistry registry(file, TRootKey::HKEY_LOCAL_MACHINE);
        // With true every component must already exist; the error names the first missing one with
        // its root, here Software.
        EXPECT_EQ(ErrorOf([&] { OpenKeyPath(registry, "\\Software\\Brelvant\\mordale", true); }),
                  std::make_pair(28, std::string("HKEY_LOCAL_MACHINE\\Software")));
        // With false the missing components are created.
        OpenKeyPath(registry, "\\Software\\Brelvant\\mordale", false);
        EXPECT_EQ(registry.CurrentPath(), "Software\\Brelvant\\mordale");
        registry.WriteString("Mode", "Book");
        // A path without a leading backslash opens below the current key, not from the root.
        OpenKeyPath(registry, "Fonts\\Names", false);  // below the current key
        EXPECT_EQ(registry.CurrentPath(), "Software\\Brelvant\\mordale\\Fonts\\Names");
        registry.CloseKey();
    }
    // A new registry on the same file sees what the first one wrote before it was destroyed.
    TRegistry registry(file, TRootKey::HKEY_LOCAL_MACHINE);
    OpenKeyPath(registry, "\\software\\brelvant\\MORDALE", true);  // keys ignore letter case
    EXPECT_EQ(registry.ReadString("mode"), "Book");
    // The error's path keeps the letter case the keys were opened with and stops at the first
    // missing component.
    EXPECT_EQ(ErrorOf([&] { OpenKeyPath(registry, "Missing\\Deeper", true); }),
              std::make_pair(28, std::string("HKEY_LOCAL_MACHINE\\software\\brelvant\\MORDALE\\Missing")));
    registry.SetRootKey(TRootKey::HKEY_CLASSES_ROOT);
    // HKEY_CLASSES_ROOT has an empty name here.
    EXPECT_EQ(RootKeyName(registry), "");
    EXPECT_TRUE(registry.OpenKey("\\Software\\Brelvant\\mordale\\Fonts\\Names", false));
}

TEST(Registry, ASettingsFileThatCannotBeReadIsLoggedAndKept) {
    TLibrarySettingsGuard settings;
    TScratchFolder folder;
    const std::string file = folder.Path("mordale.conf");
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL in the string; a plain char literal would end at it.
    const std::string binary = "\x01\0\x02 the user's settings, damaged"s;
    WriteFile(file, binary);
    LogFileName = folder.Path("mordale.log");
    {
        TRegistry registry(file);
        registry.OpenKey("\\Software", true);
        registry.WriteString("Mode", "Book");
        registry.CloseKey();
    }
    // The unreadable original is kept unchanged beside it with the .bad extension.
    EXPECT_EQ(ReadFile(file + ".bad"), binary);
    const std::string log = ReadFile(LogFileName);
    // The log names the file with the reason it was not used, and the .bad copy.
    EXPECT_NE(log.find("\"" + file + "\" cannot be used as it is (not a text file)"), std::string::npos) << log;
    EXPECT_NE(log.find(file + ".bad"), std::string::npos) << log;
    // A fresh registry on the same file finds the key written after the damaged content was moved
    // aside.
    EXPECT_EQ(TRegistry(file).KeyExists("\\Software"), true);
}

}  // namespace
