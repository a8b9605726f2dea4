#pragma once
// Puts a downloaded build of the program in place once the program has ended:
// a hidden command copies it over the executables, deletes the download and
// restarts the program with "-z" and its former arguments.

#include <string>
#include <utility>
#include <vector>

// (source file, target file) pairs, copied in list order.
using DeploymentPairs = std::vector<std::pair<std::wstring, std::wstring>>;

// One argument in double quotes by the Windows rules, whatever it holds, so
// that no character of it can end the quotes.
std::wstring QuoteCommandArgument(const std::wstring& argument);

// The command text of the deployment. Every former argument (split from the
// command tail by the Windows rules) is quoted on its own.
std::wstring BuildSelfUpdateCommand(const DeploymentPairs& pairs, const std::wstring& executable,
                                    const std::wstring& arguments);

// Checks the pairs and the executable and starts the command hidden, not
// awaited. A missing source or target folder refuses the whole deployment
// with a log record.
void DeploySelfUpdate(const DeploymentPairs& pairs, const std::wstring& executable, const std::wstring& arguments);
