#pragma once

// The verb, noun and participle of one family of a schema change's status
// messages ("Creating the table …", "The creation of …", "… was created").
struct TSchemaStatusFamily {
  const char16_t* Start;
  const char16_t* Noun;
  const char16_t* Done;
};

inline constexpr TSchemaStatusFamily kCreation{u"Creating", u"creation", u"created"};
inline constexpr TSchemaStatusFamily kAlteration{u"Altering", u"alteration", u"altered"};
inline constexpr TSchemaStatusFamily kDrop{u"Dropping", u"drop", u"dropped"};
inline constexpr TSchemaStatusFamily kRename{u"Renaming", u"rename", u"renamed"};
inline constexpr TSchemaStatusFamily kEmpty{u"Emptying", u"empty", u"emptied"};
