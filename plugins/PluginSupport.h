#pragma once

// A plugin's support page, from its menu or its dialogs.

#include "foundation/CCString.h"

// Opens the page; an address that is no web page (http or https) is not
// opened, and the user is told why ("ErrPluginSupportURLNotWeb").
void OpenPluginSupportURL(const CCString& pluginName, const CCString& url);
