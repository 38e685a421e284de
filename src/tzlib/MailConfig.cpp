#include "tzlib/MailConfig.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/Paths.h"

namespace {

// More than any configuration holds: a file this large is not one.
constexpr std::uintmax_t MaxConfigBytes = 1 << 20;

using TSettings = std::map<std::string, std::string>;

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// An argument in double quotes keeps its blanks; only the enclosing quotes go, as the sending
// program reads them.
std::string Unquoted(const std::string& argument) {
    if (argument.size() >= 2 && argument.starts_with('"') && argument.ends_with('"'))
        return argument.substr(1, argument.size() - 2);
    return argument;
}

bool Wanted(const std::string& keyword) { return keyword == "from" || keyword == "host" || keyword == "user"; }

// An account as the sending program keeps it: the defaults in force where it was defined, and
// over them what it set itself or took from the accounts it inherits from. An heir takes only the
// latter, over the defaults in force where the heir is defined.
struct TAccount {
    TSettings defaults, own;
    TSettings Settings() const {
        TSettings settings = defaults;
        for (const auto& [key, value] : own) settings[key] = value;
        return settings;
    }
};

struct TParsed {
    std::map<std::string, TAccount> accounts;
    std::string first;
};

// "name" or "name : parent, parent"; returns the settings the lines after it set.
TSettings& StartAccount(TParsed& parsed, const TSettings& defaults, const std::string& argument) {
    const size_t colon = argument.find(':');
    const std::string name = Trimmed(argument.substr(0, colon));
    TAccount account{defaults, {}};
    if (colon != std::string::npos) {
        std::istringstream parents(argument.substr(colon + 1));
        for (std::string parent; std::getline(parents, parent, ',');)
            if (auto found = parsed.accounts.find(Trimmed(parent)); found != parsed.accounts.end())
                for (const auto& [key, value] : found->second.own) account.own[key] = value;
    }
    if (parsed.first.empty()) parsed.first = name;
    return (parsed.accounts[name] = std::move(account)).own;
}

}  // namespace

std::vector<std::string> MsmtpConfigFiles() {
    return {HomeDirectory() + "/.msmtprc", ConfigHome() + "/msmtp/config", "/etc/msmtprc"};
}

TMailAccount MsmtpAccount(const std::string& configText) {
    TParsed parsed;
    TSettings defaults;
    TSettings* section = nullptr;
    std::istringstream lines(configText);
    for (std::string line; std::getline(lines, line);) {
        line = Trimmed(line);
        if (line.empty() || line.starts_with('#')) continue;
        const size_t space = line.find_first_of(" \t");
        const std::string keyword = line.substr(0, space);
        const std::string argument = space == std::string::npos ? "" : Trimmed(line.substr(space));
        if (keyword == "defaults")
            section = &defaults;
        else if (keyword == "account")
            section = &StartAccount(parsed, defaults, argument);
        else if (Wanted(keyword)) {
            // Settings before "defaults" and the first account make the account "default".
            if (!section) section = &StartAccount(parsed, defaults, "default");
            (*section)[keyword] = Unquoted(argument);
        }
    }
    auto chosen = parsed.accounts.find("default");
    if (chosen == parsed.accounts.end()) chosen = parsed.accounts.find(parsed.first);
    if (chosen == parsed.accounts.end()) return {};
    TSettings settings = chosen->second.Settings();
    return {settings["from"], settings["host"], settings["user"]};
}

TMailAccount ReadMsmtpAccount() {
    for (const std::string& path : MsmtpConfigFiles()) {
        std::error_code error;
        if (!std::filesystem::exists(path, error)) continue;
        // A pipe or a device might never end.
        if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) > MaxConfigBytes ||
            error)
            return {};
        std::ifstream file(path, std::ios::binary);
        if (!file.is_open()) return {};
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        return MsmtpAccount(text);
    }
    return {};
}
