// The one crossing between the core's CP932 text and Qt's strings. Every text a window shows
// comes from a CP932 literal or core string through FromCp932; every text a window hands to the
// core goes through ToCp932. Bytes CP932 cannot decode cross losslessly (private-use code points)
// and come back unchanged.
#pragma once

#include <QString>
#include <string>

QString FromCp932(const std::string& cp932);
std::string ToCp932(const QString& text);
