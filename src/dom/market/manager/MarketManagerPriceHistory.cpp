// The end-of-day records of the market's securities: sent to the history
// database in batches, or written as CSV lines to a stream.
//
// A batch resumes after the entry it visited last, but only inside the same
// record of the same run: each new run, and each record after the first,
// starts from its first entry, and the export leaves the resume point alone.

#include "dom/market/manager/MarketManager.h"
#include "dom/market/manager/MarketManagerSupport.h"
#include "dom/security/Security.h"

#include "sys/runtime/CatchLadder.h"

namespace wyv {

// Starts a run only when none is pending. The return value is the number of records queued, 5 for
// a new run and 0 when an unfinished run is left in place.
int CMarketManager::initPriceHistorySerialization(int batchSize)
{
    // Stored even when the run below is skipped, so a pending run continues with the new size.
    // Zero or a negative value turns batching off, and one call to serializePriceHistory then goes
    // through all that is pending.
    m_PriceHistoryBatchSize = batchSize;
    if (!m_PendingPriceHistoryKinds.empty()) {
        WYV_TRACE(AREA_MARKET_MANAGER, LOG_INFO)
            << "Initialize Price History Serialization For MarketManager: " << getName() << " Skipped ..."
            << CTraceStream::endLine;
        return 0;
    }
    WYV_TRACE(AREA_MARKET_MANAGER, LOG_INFO)
        << "Initialize Price History Serialization For MarketManager: " << getName() << CTraceStream::endLine;
    // The queue holds pointers to the manager's own members and is consumed from the front by
    // serializePriceHistory; an empty queue is what marks a run as finished.
    m_PendingPriceHistoryKinds = {&m_EquitySymbols, &m_WarrantSymbols, &m_OptionSymbols, &m_IndexSymbols,
                                  &m_CurrencySymbols};
    m_PriceHistoryPosition = SymbolEntry();
    return static_cast<int>(m_PendingPriceHistoryKinds.size());
}

void CMarketManager::serializePriceHistory()
{
    // Counts cover one call, not the whole run. Slots 0 to 2 count the results of
    // SerializePriceHist by value, and slot 3 counts the entries whose security was looked up,
    // found or not.
    for (uint32_t& count : m_PriceHistoryCounts)
        count = 0;
    runGuarded("Exception when MarketManager tried to serialize price pricehistory", LOG_ERROR, [&] {
        while (!m_PendingPriceHistoryKinds.empty()) {
            SymbolKindLoad& record = *m_PendingPriceHistoryKinds.front();
            auto it = record.m_Symbols.begin();
            // Without an address there is no resume point. If the remembered entry is no longer in
            // the record, the walk begins at the first entry again.
            if (m_PriceHistoryPosition.m_Address) {
                const auto last = record.m_Symbols.find(m_PriceHistoryPosition);
                if (last != record.m_Symbols.end())
                    it = std::next(last);
            }
            for (; it != record.m_Symbols.end(); ++it) {
                const SymbolEntry& entry = *it;
                // Moved before the security is serialized, so the entry counts as visited whatever
                // its outcome. The position is an entry of its own, not an iterator, and is looked
                // up again in the next call.
                m_PriceHistoryPosition = SymbolEntry(entry.m_Address, entry.m_SeqNo, entry.m_Xref, false);
                runGuarded("Exception when MarketManager tried to serialize symbol", LOG_ERROR, [&] {
                    CSecurity* security = securityOf(entry.m_Address, record);
                    ++m_PriceHistoryCounts[3];
                    if (!security) {
                        traceStream().setArea(AREA_MARKET_MANAGER).setLevel(LOG_ERROR)
                            << "Failed To Serialize Price History For: " << entry.m_Address->text()
                            << CTraceStream::endLine;
                        // Leaves only the inner lambda; the loop goes on with the next entry.
                        return;
                    }
                    const int result = security->SerializePriceHist();
                    if (result >= 0 && result <= 2)
                        ++m_PriceHistoryCounts[result];
                });
                // Only result 0 fills a batch. With a size of 100, a call in which 250 entries
                // give 0 and 40 give 1 stops at the hundredth 0, however many 1s came before it.
                // After the last entry of a record the walk does not stop here but falls through,
                // so that the finished record is taken off the queue first.
                if (m_PriceHistoryCounts[0] > 0 && m_PriceHistoryBatchSize > 0 &&
                    m_PriceHistoryCounts[0] % static_cast<uint32_t>(m_PriceHistoryBatchSize) == 0 &&
                    std::next(it) != record.m_Symbols.end())
                    return;
            }
            // The next record starts from its first entry.
            m_PendingPriceHistoryKinds.pop_front();
            m_PriceHistoryPosition = SymbolEntry();
            // The same test for a batch that filled up on the record's last entry. The record is
            // already gone and the position cleared, so the next call opens the following record
            // at its start.
            if (m_PriceHistoryCounts[0] > 0 && m_PriceHistoryBatchSize > 0 &&
                m_PriceHistoryCounts[0] % static_cast<uint32_t>(m_PriceHistoryBatchSize) == 0)
                return;
        }
    });
}

void CMarketManager::serializePriceHistoryToFile(std::ostream& out)
{
    runGuarded("Exception when MarketManager tried to serialize price pricehistory to file", LOG_ERROR, [&] {
        // The same five records, in the same order, as a serialization run, but walked directly
        // and in full: the queue, the batch size and the counts play no part.
        for (SymbolKindLoad* record :
             {&m_EquitySymbols, &m_WarrantSymbols, &m_OptionSymbols, &m_IndexSymbols, &m_CurrencySymbols})
            for (const SymbolEntry& entry : record->m_Symbols)
                runGuarded("Exception when MarketManager tried to serialize symbol to csv", LOG_ERROR, [&] {
                    CSecurity* security = securityOf(entry.m_Address, *record);
                    if (!security) {
                        traceStream().setArea(AREA_MARKET_MANAGER).setLevel(LOG_ERROR)
                            << "Failed To Serialize Price History To File For: " << entry.m_Address->text()
                            << CTraceStream::endLine;
                        return;
                    }
                    const std::string line = security->toCsv();
                    // An empty line is treated as a failure and logged, so it leaves no blank row
                    // in the output.
                    if (line.empty()) {
                        traceStream().setArea(AREA_MARKET_MANAGER).setLevel(LOG_ERROR)
                            << "Failed To Serialize Price History To File for security: toCsv() returned an empty "
                               "string."
                            << CTraceStream::endLine;
                        return;
                    }
                    out << line << '\n';
                    // Flushed line by line, so the lines already written have left the stream's
                    // buffer if a later security fails.
                    out.flush();
                });
    });
}

} // namespace wyv
