#pragma once

#include <QString>

// Passwords of the company's users are kept in users.PASSWD only as salted
// hashes, in the engine's stored-hash form, so that a copied company folder
// gives nobody the staff's passwords. Every place that stores or checks a
// typed password goes through these two functions.

// The text to store in PASSWD for a typed password.
QString HashUserPassword(const QString& Typed);

// Whether Typed is the password behind Stored. A stored text that is not a
// hash (a company converted from an older data version before its own
// conversion ran) compares as typed, trailing blanks ignored.
bool UserPasswordMatches(const QString& Typed, const QString& Stored);

// Whether a stored PASSWD text is already a hash.
bool IsUserPasswordHash(const QString& Stored);

// Rounds for new hashes; tests lower it to keep the sanitized runs quick.
int UserPasswordIterations();
void SetUserPasswordIterations(int Iterations);
