#pragma once
// The account of the program that sends the user's mail (msmtp), as its configuration names it.
#include <string>
#include <vector>

struct TMailAccount {
    std::string from, host, user;
};

// Where the configuration is looked for, in order: the user's ~/.msmtprc, the user's
// $XDG_CONFIG_HOME/msmtp/config, the system's /etc/msmtprc.
std::vector<std::string> MsmtpConfigFiles();

// The account named "default", else the first account of the configuration text, with the
// defaults in force where it is defined and, over them, what the accounts it inherits from set
// themselves or inherited; settings before any "defaults" or "account" line make the account
// "default". Empty when the text has no account.
TMailAccount MsmtpAccount(const std::string& configText);

// The account of the first configuration file that exists; empty when there is none or it cannot
// be read.
TMailAccount ReadMsmtpAccount();
