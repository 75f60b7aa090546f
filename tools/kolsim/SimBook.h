// A small dealing book for demonstrations, as the front end's answers to the
// list calls: four instruments (6 EUR/USD, 7 XAU/USD with a multiplier of
// 100, 44 GBP/USD, 300 USD/JPY), account 501 of the user with positions in
// EUR/USD and USD/JPY, and one open order 9001 (buy 3 XAU/USD at 12.5).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

#include "broker/Kolapi/rif/RifUserTypes.h"

namespace kolsim {

// The answer bodies (status 0 and the list) by method id: 153 instruments,
// 210 accounts, 196 orders.
std::map<std::int32_t, std::string> DemoBookAnswers(std::int32_t userId);

// The records the book is made of (new objects), for a book of a test's own:
// an instrument of the given decimals and multiplier, kind 1, not in the
// portfolio; a position of the user's account, its profit -1.2345 times the
// amount; the account's details with its positions (margin 50000).
kolapi::TRifInstrument9* DemoInstrument(std::int32_t id, const std::u16string& name, std::int32_t decimals,
                                        double multiplier);
kolapi::TRifPosition4* DemoPosition(std::int32_t id, std::int32_t account, std::int32_t user, std::int32_t instrument,
                                    double amount);
kolapi::TRifAccountDetails3* DemoAccount(std::int32_t id, std::int32_t user,
                                         std::initializer_list<kolapi::TRifPosition4*> held);

} // namespace kolsim
