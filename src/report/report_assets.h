// The page's files, built into the library (embed_assets.cmake): its template, style and
// script, and three.js with its orbit controls from Debian's libjs-three (release 111).
#pragma once

namespace varnholt::report::assets {

extern const char* const kPageHtml;
extern const char* const kPageCss;
extern const char* const kPageJs;
extern const char* const kThreeJs;
extern const char* const kOrbitControlsJs;

}  // namespace varnholt::report::assets
