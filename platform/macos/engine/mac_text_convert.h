// Code-page conversions of the system interface over ICU's converters.
#pragma once

// Closes every cached converter.
void KvMacTextConvertFinalize(void);
