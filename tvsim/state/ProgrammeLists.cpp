// Both programme lists: counts, descriptions, zaps and edits.
#include "ProgrammeLists.h"

#include "state/SharedTv.h"
#include <string>

namespace tvsim {

namespace {

// Longest prefix of at most kMaxServiceNameBytes that does not cut a UTF-8
// sequence in two.
std::string boundedName(const std::string& name) {
    // Two limits apply: the byte limit, then the first NUL inside the name, since the stored name
    // is a C string and would end there anyway.
    size_t n = std::min(name.size(), kMaxServiceNameBytes);
    n = std::min(n, strnlen(name.c_str(), n));
    // name[n] is the first byte dropped. While it is a continuation byte (10xxxxxx), the cut lies
    // inside a character, so n moves back to that character's lead byte. With a three-byte
    // character whose last byte is at n, n goes back by two and the whole character is dropped.
    if (n < name.size()) {
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    }
    return name.substr(0, n);
}

void copyName(SharedProgramme& p, const std::string& name) {
    const std::string bounded = boundedName(name);
    memcpy(p.name, bounded.data(), bounded.size());
    // The terminator goes right after the copied bytes, so p.name needs room for
    // kMaxServiceNameBytes + 1. Bytes of a longer earlier name may stay behind it.
    p.name[bounded.size()] = '\0';
}

}  // namespace

ProgrammeLists::ProgrammeLists(SharedTv* shared, const Scenario& scenario) : mShared(shared), mScenario(scenario) {}

ListKind ProgrammeLists::activeList() const {
    Locked lock(mShared);
    return static_cast<ListKind>(mShared->activeList);
}

int32_t ProgrammeLists::count(int32_t countType) const {
    Locked lock(mShared);
    const SharedList& atv = listOf(mShared, ListKind::Atv);
    const SharedList& dtv = listOf(mShared, ListKind::Dtv);
    // Counts only the first dtv.count entries; slots past the count hold no programme. The
    // caller's lock covers the scan.
    auto dtvOf = [&](int16_t type) {
        return static_cast<int32_t>(std::count_if(dtv.entries, dtv.entries + dtv.count,
                                                  [&](const SharedProgramme& p) { return p.serviceType == type; }));
    };
    switch (countType) {
        case kCountAtvDtv: return atv.count + dtv.count;
        case kCountAtv: return atv.count;
        case kCountDtv: return dtv.count;
        case kCountDtvTv: return dtvOf(kServiceTypeDtvTv);
        case kCountDtvRadio: return dtvOf(kServiceTypeDtvRadio);
        case kCountDtvData: return dtvOf(kServiceTypeDtvData);
        default: return 0;
    }
}

bool ProgrammeLists::programmeAt(ListKind list, int32_t position, Programme* out) const {
    Locked lock(mShared);
    const SharedList& l = listOf(mShared, list);
    // Positions run from 0 to count - 1, so an empty list refuses each one and out stays
    // untouched.
    if (position < 0 || position >= l.count) return false;
    *out = fromShared(l.entries[position], list, position);
    return true;
}

bool ProgrammeLists::shownProgramme(int64_t nowMs, Programme* out) const {
    // Takes no lock here, because info() takes it for the whole lookup.
    return info(kInfoCurrent, 0, 0, 0, nowMs, out);
}

bool ProgrammeLists::info(int32_t infoType, int32_t number, int32_t queryIndex, int16_t serviceType, int64_t nowMs,
                   Programme* out) const {
    Locked lock(mShared);
    const ListKind active = static_cast<ListKind>(mShared->activeList);
    const SharedList& l = listOf(mShared, active);
    // Each case only sets a position, and k when the list differs from the active one. The range
    // check after the switch turns -1, a bad queryIndex or an empty list into false.
    int32_t at = -1;
    ListKind k = active;
    switch (infoType) {
        case kInfoCurrent: at = shownIndex(l, nowMs); break;
        case kInfoPrevious: at = l.count ? l.previous : -1; break;
        // Wraps at the end: with 3 entries and current 2, (2 + 1) % 3 = 0. The count test also
        // prevents a remainder by zero. Unlike step(), this takes the neighbour even if it is
        // marked as skipped.
        case kInfoNext: at = l.count ? (l.current + 1) % l.count : -1; break;
        case kInfoDatabaseIndex: at = queryIndex; break;
        case kInfoProgramNumber:
        case kInfoPreviousByNumber:
        case kInfoNextByNumber: {
            // Queries by number choose their list from the service type, so the answer can come
            // from the list that is not active.
            if (!listForType(serviceType, &k)) return false;
            const SharedList& byType = listOf(mShared, k);
            if (infoType == kInfoProgramNumber) {
                at = findNumber(byType, number);
                break;
            }
            // Finds the nearest higher or lower number, whatever the order of the list. With
            // numbers 7, 3, 5 and a search after 3, it takes 7 first, passes over 3, then replaces
            // 7 with 5. The given number need not exist, and there is no wrap: after the highest
            // number, at stays -1.
            for (int32_t i = 0; i < byType.count; ++i) {
                const int32_t n = byType.entries[i].number;
                const bool after = infoType == kInfoNextByNumber;
                if (after ? n <= number : n >= number) continue;
                if (at < 0 || (after ? n < byType.entries[at].number : n > byType.entries[at].number)) at = i;
            }
            break;
        }
        default: break;  // no channel triplets in this simulator
    }
    const SharedList& from = listOf(mShared, k);
    if (at < 0 || at >= from.count) return false;
    *out = fromShared(from.entries[at], k, at);
    return true;
}

bool ProgrammeLists::findByMajorMinor(uint16_t major, uint16_t minor, Programme* out) const {
    Locked lock(mShared);
    const SharedList& l = listOf(mShared, ListKind::Dtv);
    // If several entries share the same major and minor number, the first in list order wins.
    for (int32_t i = 0; i < l.count; ++i) {
        if (l.entries[i].majorNum == major && l.entries[i].minorNum == minor) {
            *out = fromShared(l.entries[i], ListKind::Dtv, i);
            return true;
        }
    }
    return false;
}

bool ProgrammeLists::selectProgramme(int32_t number, int16_t programmeType, int64_t nowMs) {
    // One lock covers both the lookup and the zap; otherwise an edit by another process could move
    // a different programme to the position found.
    Locked lock(mShared);
    ListKind k;
    if (!listForType(programmeType, &k)) return false;
    const int32_t at = findNumber(listOf(mShared, k), number);
    if (at < 0) return false;
    zap(mShared, k, at, nowMs);
    return true;
}

bool ProgrammeLists::selectByMajorMinor(uint16_t major, uint16_t minor, int64_t nowMs) {
    Locked lock(mShared);
    SharedList& l = listOf(mShared, ListKind::Dtv);
    for (int32_t i = 0; i < l.count; ++i) {
        if (l.entries[i].majorNum == major && l.entries[i].minorNum == minor) {
            zap(mShared, ListKind::Dtv, i, nowMs);
            return true;
        }
    }
    return false;
}

void ProgrammeLists::step(int32_t loopType, bool up, int64_t nowMs) {
    Locked lock(mShared);
    ListKind k;
    switch (loopType) {
        // Cycling over all stays within the active list and does not cross from one list to the
        // other.
        case kLoopAll:
        case kLoopAllNoCycle: k = static_cast<ListKind>(mShared->activeList); break;
        case kLoopAtv:
        case kLoopAtvNoCycle: k = ListKind::Atv; break;
        case kLoopDtv: case kLoopDtvTv: case kLoopDtvRadio: case kLoopDtvData: case kLoopDtvNoCycle:
            k = ListKind::Dtv;
            break;
        default: return;
    }
    const bool wraps = loopType != kLoopAllNoCycle && loopType != kLoopAtvNoCycle && loopType != kLoopDtvNoCycle;
    const SharedList& l = listOf(mShared, k);
    if (l.count == 0) return;
    // Starts from the current position of the chosen list, even when that list is not the active
    // one.
    int32_t at = l.current;
    // Takes at most count steps, so the loop ends even when no entry qualifies. When wrapping, the
    // last step lands on the starting entry again, which is then zapped to if it is the only
    // match.
    for (int32_t tries = 0; tries < l.count; ++tries) {
        int32_t next = at + (up ? 1 : -1);
        if (next < 0 || next >= l.count) {
            if (!wraps) return;  // already at the end of the list
            // Adding count first keeps the remainder from going negative: with 3 entries, stepping
            // down from 0 gives (-1 + 3) % 3 = 2, and up from 2 gives 3 % 3 = 0 after the same
            // addition.
            next = (next + l.count) % l.count;
        }
        at = next;
        const SharedProgramme& p = l.entries[at];
        if (!p.skipped && matchesLoop(p, loopType)) {
            zap(mShared, k, at, nowMs);
            return;
        }
    }
}

void ProgrammeLists::returnToPrevious(int64_t nowMs) {
    Locked lock(mShared);
    const ListKind k = static_cast<ListKind>(mShared->activeList);
    // The previous position is kept per list, so this returns within the active list and does not
    // switch to the other.
    zap(mShared, k, listOf(mShared, k).previous, nowMs);
}

bool ProgrammeLists::changeToFirstService(int32_t inputType, int32_t serviceType, int64_t nowMs) {
    Locked lock(mShared);
    ListKind k;
    switch (inputType) {
        case kFirstServiceAll: k = static_cast<ListKind>(mShared->activeList); break;
        case kFirstServiceDtv: k = ListKind::Dtv; break;
        case kFirstServiceAtv: k = ListKind::Atv; break;
        default: return false;
    }
    const SharedList& l = listOf(mShared, k);
    // The type filter applies only to the digital list and only for a type in the known range. In
    // other cases the first entry is taken whatever its type, and skip marks are not looked at.
    const bool byType = k == ListKind::Dtv && serviceType >= kServiceTypeDtvTv && serviceType <= kServiceTypeDtvData;
    for (int32_t i = 0; i < l.count; ++i) {
        if (!byType || l.entries[i].serviceType == serviceType) {
            zap(mShared, k, i, nowMs);
            return true;
        }
    }
    return false;
}

bool ProgrammeLists::changeToFirstOnRf(int32_t rf, int64_t nowMs) {
    Locked lock(mShared);
    const SharedList& l = listOf(mShared, ListKind::Dtv);
    for (int32_t i = 0; i < l.count; ++i) {
        if (l.entries[i].rfChannel == rf) {
            zap(mShared, ListKind::Dtv, i, nowMs);
            return true;
        }
    }
    return false;
}

void ProgrammeLists::moveProgramme(int32_t from, int32_t to) {
    Locked lock(mShared);
    SharedList& l = listOf(mShared, static_cast<ListKind>(mShared->activeList));
    if (from < 0 || from >= l.count || to < 0 || to >= l.count || from == to) return;
    auto* first = l.entries;
    // Shifts the entries between the two positions by one and keeps their order. For A B C D,
    // moving 0 to 2 gives B C A D, and moving 2 to 0 gives C A B D.
    if (from < to) std::rotate(first + from, first + from + 1, first + to + 1);
    else std::rotate(first + to, first + from, first + from + 1);
    // Positions follow their programmes.
    auto fix = [&](int32_t& pos) {
        // In the move from 0 to 2, a position of 0 becomes 2, 1 and 2 become 0 and 1, and 3 stays.
        // Without this, the stored positions would point at other programmes.
        if (pos == from) pos = to;
        else if (from < to && pos > from && pos <= to) --pos;
        else if (from > to && pos >= to && pos < from) ++pos;
    };
    fix(l.current);
    fix(l.previous);
    fix(l.shownBefore);
}

void ProgrammeLists::swapProgrammes(int32_t progIdA, int32_t progIdB) {
    Locked lock(mShared);
    SharedList& l = listOf(mShared, static_cast<ListKind>(mShared->activeList));
    int32_t a = -1, b = -1;
    for (int32_t i = 0; i < l.count; ++i) {
        // Both ids are looked up in one pass, without stopping at a match. An unknown id leaves -1
        // and two equal ids give a == b; both cases change nothing.
        if (l.entries[i].progId == progIdA) a = i;
        if (l.entries[i].progId == progIdB) b = i;
    }
    if (a < 0 || b < 0 || a == b) return;
    std::swap(l.entries[a], l.entries[b]);
    // A position on either swapped entry follows its programme to the other slot; the rest stay.
    auto fix = [&](int32_t& pos) { pos = pos == a ? b : pos == b ? a : pos; };
    fix(l.current);
    fix(l.previous);
    fix(l.shownBefore);
}

bool ProgrammeLists::setName(int32_t number, int16_t programmeType, const std::string& name) {
    ListKind k;
    if (!listForType(programmeType, &k)) return false;
    Locked lock(mShared);
    SharedList& l = listOf(mShared, k);
    const int32_t at = findNumber(l, number);
    if (at < 0) return false;
    copyName(l.entries[at], name);
    return true;
}

bool ProgrammeLists::setNameByMajorMinor(uint16_t major, uint16_t minor, const std::string& name) {
    Locked lock(mShared);
    SharedList& l = listOf(mShared, ListKind::Dtv);
    for (int32_t i = 0; i < l.count; ++i) {
        if (l.entries[i].majorNum == major && l.entries[i].minorNum == minor) {
            copyName(l.entries[i], name);
            return true;
        }
    }
    return false;
}

bool ProgrammeLists::attribute(int32_t attribute, int32_t number, int16_t programmeType) const {
    ListKind k;
    if (!listForType(programmeType, &k)) return false;
    Locked lock(mShared);
    const SharedList& l = listOf(mShared, k);
    const int32_t at = findNumber(l, number);
    // False also answers for an unknown number or type, so callers cannot tell a missing programme
    // from a cleared attribute.
    if (at < 0) return false;
    const SharedProgramme& p = l.entries[at];
    switch (attribute) {
        case kAttributeLock: return p.locked;
        case kAttributeSkip: return p.skipped;
        case kAttributeHide: return p.hidden;
        default: return false;  // a deleted programme is gone from its list
    }
}

void ProgrammeLists::setAttribute(int32_t attribute, int32_t number, int16_t programmeType, bool value) {
    ListKind k;
    if (!listForType(programmeType, &k)) return;
    Locked lock(mShared);
    SharedList& l = listOf(mShared, k);
    const int32_t at = findNumber(l, number);
    if (at < 0) return;
    SharedProgramme& p = l.entries[at];
    switch (attribute) {
        case kAttributeDelete:
            // Clearing the delete attribute does nothing, as a removed entry cannot be brought
            // back. p refers to a slot in the list, so it must not be used after the removal.
            if (value) removeEntry(l, at);
            break;
        case kAttributeLock: p.locked = value; break;
        case kAttributeSkip: p.skipped = value; break;
        case kAttributeHide: p.hidden = value; break;
        default: break;
    }
}

void ProgrammeLists::setFavorite(int32_t favoriteId, int32_t number, int16_t programmeType, bool value) {
    ListKind k;
    if (favoriteId < 0 || favoriteId > 15 || !listForType(programmeType, &k)) return;
    Locked lock(mShared);
    SharedList& l = listOf(mShared, k);
    const int32_t at = findNumber(l, number);
    if (at < 0) return;
    // Each favourite list is one bit, so ids 0 to 15 fill the 16-bit field. Id 3 is 0x0008:
    // setting it turns 0x0005 into 0x000D, and clearing it restores 0x0005. The mask is unsigned
    // so that bit 15 is handled like the others, although the stored field is signed.
    const uint16_t bit = static_cast<uint16_t>(1u << favoriteId);
    uint16_t mask = static_cast<uint16_t>(l.entries[at].favorite);
    mask = value ? (mask | bit) : (mask & ~bit);
    l.entries[at].favorite = static_cast<int16_t>(mask);
}

void ProgrammeLists::deleteList(ListKind list) {
    Locked lock(mShared);
    SharedList& l = listOf(mShared, list);
    // Only the count and positions are reset. The old entries stay in memory but lie past the
    // count, where lookups do not reach.
    l.count = l.current = l.previous = l.shownBefore = 0;
}

bool ProgrammeLists::deleteByRf(int32_t rf) {
    Locked lock(mShared);
    SharedList& l = listOf(mShared, ListKind::Dtv);
    bool removed = false;
    // Runs from the end down, so closing the gap after a removal moves only entries already
    // checked.
    for (int32_t i = l.count - 1; i >= 0; --i) {
        if (l.entries[i].rfChannel == rf) {
            removeEntry(l, i);
            removed = true;
        }
    }
    return removed;
}

bool ProgrammeLists::editProgramme(ListKind list, int32_t number, const std::function<void(ProgrammeEntry&)>& edit) {
    Locked lock(mShared);
    SharedList& l = listOf(mShared, list);
    const int32_t i = findNumber(l, number);
    if (i < 0) return false;
    // The edit works on a converted copy, which is written back to the same slot in one piece
    // under the lock, even if the edit changed the number.
    ProgrammeEntry p = fromShared(l.entries[i], list, i);
    edit(p);
    // Saved before the slot is overwritten, because this flag belongs to the shared entry and must
    // survive the conversion there and back.
    const bool neverShows = l.entries[i].zapNeverShows;
    l.entries[i] = toShared(p);
    l.entries[i].zapNeverShows = neverShows;
    return true;
}

}  // namespace tvsim
