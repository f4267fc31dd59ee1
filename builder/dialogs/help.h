// Help pages: one HTML page a help context, installed beside the program
// under its own name without extension, a "-", the context and ".html"
// (tessaly-100.html beside tessaly, Tessaly-310.html beside Tessaly.exe).
#pragma once

#include <string>

std::string HelpPagePath(int context);
// The name part for a program path: everything up to its extension.
std::string HelpPageFor(const std::string& programPath, int context);
