// tsq's help: the overview of every command and the page of each.
#pragma once

#include <span>
#include <string_view>

namespace tsq {

// The overview: every command, the options and the exit statuses.
std::string_view overviewHelp();

// The commands, in the order of the overview.
std::span<const std::string_view> commandNames();

// One command's page; empty for a name that is no command.
std::string_view commandHelp(std::string_view command);

}  // namespace tsq
