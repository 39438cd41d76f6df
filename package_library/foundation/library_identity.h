// The fixed identity texts of the package library: architecture, system, processor, triplet, version.
#pragma once

namespace library_identity {

// "mswindows-amd64": the architecture the library was built for.
const char* build_architecture();

// "mswindows": the operating system part of the architecture.
const char* build_os();

// "amd64": the processor part of the architecture.
const char* build_processor();

// "mswindows-k4vnd-amd64": operating system, vendor and processor.
const char* build_triplet();

// "0.9.4": the library version.
const char* library_version_string();

} // namespace library_identity
