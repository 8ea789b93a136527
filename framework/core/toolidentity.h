#pragma once

#include <QString>

// What every tool tells the application object and its peers about itself.
namespace ToolIdentity {

constexpr char frameworkVersion[] = VX_FRAMEWORK_VERSION;
constexpr char organisationName[] = "Quillmoor";
constexpr char organisationDomain[] = "quillmoor.example";

// Sets the application name, version, organisation name and domain; before the application object exists.
void apply(const QString &toolName);

} // namespace ToolIdentity
