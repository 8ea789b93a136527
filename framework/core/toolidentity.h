#pragma once

// What every tool tells the application object and its peers about itself.
namespace ToolIdentity {

constexpr char frameworkVersion[] = VX_FRAMEWORK_VERSION;
constexpr char organisationName[] = "Quillmoor";
constexpr char organisationDomain[] = "quillmoor.example";

} // namespace ToolIdentity
