#pragma once
// CPriceLevelBook: a derivative's short depth, the best five price levels a
// side (position 1 the best), fed by add / change / delete commands of an
// OrderBookList and written back as add entries. Fixed storage, no
// allocation per update. Positions run from 1 to 5; 0 and anything above 5
// are refused ("OrderPosition too large") with the book unchanged. Failures
// leave as CWyvLogicError or CMessageFieldException; entries applied before
// stay applied. No lock: the owner serialises its calls.

#include "sys/smartptr/RefCounter.h"

#include <cstdint>

namespace wyv {

class COrdersList;

struct CPriceLevel {
    uint32_t price = 0;
    uint64_t volume = 0;
    int64_t undisclosed = 0;
    bool present = false;
};

class CPriceLevelSide {
public:
    static constexpr uint32_t LEVELS = 5;
    explicit CPriceLevelSide(bool buy) : m_buy(buy) {}

    bool setLevel(uint32_t position, uint32_t price, uint64_t volume, bool undisclosed);
    uint8_t deleteLevel(uint32_t position);
    void writeLevels(COrdersList& list) const;
    const CPriceLevel& level(uint32_t position) const { return m_levels[position - 1]; }

private:
    CPriceLevel m_levels[LEVELS];
    bool m_buy;
};

class CPriceLevelBook : public CRefCounter {
public:
    static constexpr uint8_t DELETED = 2, EMPTY = 6;

    CPriceLevelBook() = default;
    ~CPriceLevelBook() override;

    // True when a level was present at the position before.
    bool setLevel(bool buy, uint32_t position, uint32_t price, uint64_t volume, bool undisclosed);
    // DELETED, or EMPTY when the position held no level.
    uint8_t deleteLevel(bool buy, uint32_t position);
    void processLevels(const LSmartPointer<COrdersList>& list);
    // Buy levels, then sell levels, each up to its first empty position.
    void writeLevels(const LSmartPointer<COrdersList>& list) const;
    const CPriceLevelSide& side(bool buy) const { return buy ? m_buy : m_sell; }

private:
    CPriceLevelSide& sideOf(bool buy) { return buy ? m_buy : m_sell; }

    CPriceLevelSide m_buy{true};
    CPriceLevelSide m_sell{false};
};

} // namespace wyv
