#pragma once

#include <string>

// The user's own temporary folder: "qvs-<uid>/" under $TMPDIR (else /tmp),
// created with mode 0700. A shared temporary area lets anyone create the
// name first, so the folder is used only when it is a real folder owned by
// this user and closed to everybody else; otherwise Exception is raised.
// The result ends in "/".
std::u16string PrivateTempFolder();
