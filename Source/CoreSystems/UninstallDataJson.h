#pragma once
// The JSON text of uninstall000.dat in its fixed byte form: keys in ascending
// byte order, ": " after a key, ", " between members and items, no other
// white space (the form earlier builds wrote and the installed files hold).

#include <nlohmann/json.hpp>

#include <string>

std::string WriteCompactJson(const nlohmann::json& value);
