#pragma once

// The built-in resources (resources/ of the source tree) compiled into the
// binary as Qt resources, served to StResLoader by type and number: the file
// resources/<type>/<number>.xml or .png, e.g. resources/SvSt/128.xml.

// Registers the compiled-in resources as the process's resource source.
// Call at start-up; calling again registers the same source again.
void InstallQtResources();
