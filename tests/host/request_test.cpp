// The project's own host: what a request leaves behind, and what it refuses.
#include <array>
#include <new>

#include "arrays.h"

using namespace testing_support;

namespace {

// Runs small lambdas as recorded requests, and the real module through the C interface, and checks
// what the host reports and what stays allocated. A request that finishes hands its result arrays
// to the test, which must destroy them; one that fails must have everything it made reclaimed.
// LiveCounts ties this together: it reads the host's array and block counts when constructed and
// compares them in expectUnchanged. It is therefore declared after the operands that should stay
// alive, and checked once the results have been released.
struct LiveCounts {
    std::size_t arrays = minihost::liveArrays(), blocks = minihost::liveBlocks();
    void expectUnchanged() const {
        EXPECT_EQ(minihost::liveArrays(), arrays);
        EXPECT_EQ(minihost::liveBlocks(), blocks);
    }
};

TEST(HostRequest, AbandonedRequestIsReclaimedWhole) {
    LiveCounts before;
    minihost::RecordedOutcome o = minihost::recordRequest(2, [](kaArray** slots) {
        slots[0] = kaCreateDoubleMatrix(2, 2, kaCOMPLEX);
        kaCalloc(4, 16);
        // A block of zero elements is still a block to the host: it is the second of the two
        // counted in blocksReclaimed.
        kaCalloc(0, 16);
        vokErrMsgIdAndTxt("test:id", "stop here");
    });
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(o.identifier, "test:id");
    EXPECT_EQ(o.message, "stop here");
    EXPECT_EQ(o.arraysReclaimed, 1u);
    EXPECT_EQ(o.blocksReclaimed, 2u);
    // Slot 0 had been filled before the error, yet it comes back null, because its array was
    // reclaimed and must not be handed out.
    EXPECT_EQ(o.results, (std::vector<kaArray*>{nullptr, nullptr}));
    before.expectUnchanged();
}

TEST(HostRequest, RecordsBlocksAndSlotsInOrder) {
    // Five host operations give five events: the two callocs are 0 and 1, the matrix is 2, and the
    // frees are 3 and 4 in the order they were made.
    minihost::RecordedOutcome o = minihost::recordRequest(2, [](kaArray** slots) {
        void* first = kaCalloc(3, 16);
        void* second = kaCalloc(1, 16);
        slots[0] = kaCreateDoubleMatrix(1, 1, kaCOMPLEX);
        kaFree(first);
        kaFree(second);
    });
    ASSERT_FALSE(o.failed) << o.message;
    ASSERT_EQ(o.events.size(), 5u);
    EXPECT_EQ(o.events[0].kind, minihost::Event::Calloc);
    EXPECT_EQ(o.events[0].count, 3u);
    EXPECT_EQ(o.events[0].size, 16u);
    EXPECT_EQ(o.events[3].kind, minihost::Event::Free);
    // The subject links a release to its allocation: event 3 frees the block of event 0, event 4
    // that of event 1.
    EXPECT_EQ(o.events[3].subject, o.events[0].subject);
    EXPECT_EQ(o.events[4].subject, o.events[1].subject);
    EXPECT_EQ(o.events[3].slots[0], o.results[0]);  // Y stood in its slot before the release
    vhArrayDestroy(o.results[0]);
}

TEST(HostRequest, LeanBookkeepingTakesNoSnapshots) {
    auto body = [](kaArray** slots) {
        slots[0] = kaCreateDoubleMatrix(1, 1, kaREAL);
        kaCalloc(1, 16);
    };
    for (bool snapshots : {true, false}) {
        minihost::RecordedOutcome o = minihost::recordRequest(
            3, body, snapshots ? minihost::Bookkeeping::Full : minihost::Bookkeeping::Lean);
        ASSERT_FALSE(o.failed) << o.message;
        ASSERT_EQ(o.events.size(), 2u);
        ASSERT_EQ(o.results.size(), 3u);
        // Looked for in event 1, the calloc: the matrix reaches its slot only after its own
        // creation has returned, so event 0 comes too early to show it. Full bookkeeping records
        // all three slots, Lean an empty list.
        const std::vector<const kaArray*> expected =
            snapshots ? std::vector<const kaArray*>{o.results[0], nullptr, nullptr} : std::vector<const kaArray*>{};
        EXPECT_EQ(o.events[1].slots, expected);
        vhArrayDestroy(o.results[0]);
    }
}

// Through the C interface the module's own count check still answers, for a
// few slots too many or a hundred million: the host makes the slot list but
// copies none of it per host operation, and a failed call returns nothing.
TEST(HostRequest, TooManyOutputsReachTheModuleThroughTheCInterface) {
    vhModule* module = vhModuleLoad(PILQUAY_MODULE_PATH);
    ASSERT_NE(module, nullptr) << vhModuleLoadError();
    // One 1 x 1 array serves as all six operands: as a system with one state and one column its
    // shapes agree, so the output count is the only thing to refuse.
    Array one = scalar(1);
    const std::vector<const kaArray*> operands(6, one.get());
    LiveCounts before;
    // 3 is one more than the module accepts. With 100000000 slots, copying the list at each host
    // operation would be ruinously slow.
    for (std::int32_t outputs : {3, 100000000}) {
        vhCallResult* r = vhCall(module, outputs, 6, operands.data());
        EXPECT_TRUE(vhCallFailed(r)) << outputs;
        EXPECT_STREQ(vhCallErrorId(r), "quensel:dorvane:VokErr");
        EXPECT_STREQ(vhCallErrorMessage(r), "Too many outputs.");
        EXPECT_EQ(vhCallResultCount(r), 0);
        vhCallRelease(r);
    }
    before.expectUnchanged();
    vhModuleUnload(module);
}

// vhCall and vhCallInto keep the same books: a finished call holds one
// result per slot, a failed one none, whichever form made it.
TEST(HostRequest, BothCallFormsHandBackTheSameResults) {
    vhModule* module = vhModuleLoad(PILQUAY_MODULE_PATH);
    ASSERT_NE(module, nullptr) << vhModuleLoadError();
    // As ZI, this 1 x 2 array has the right number of states but one column too many, so only the
    // check against X can fail.
    Array one = scalar(1), column = realArray({1, 2}, {0, 0});
    const std::vector<const kaArray*> good(6, one.get());
    std::vector<const kaArray*> mismatched = good;
    mismatched[5] = column.get();  // ZI has 2 columns, X has 1
    struct Case {
        const char* name;
        const std::vector<const kaArray*>* operands;
        // Inputs come first here, while vhCall and vhCallInto take the outputs first.
        std::int32_t inputs, outputs;
        const char* message;  // nullptr: the call finishes
    };
    const Case cases[] = {
        {"finished, two results", &good, 6, 2, nullptr},
        {"finished, no result asked", &good, 6, 0, nullptr},
        {"too few operands", &good, 5, 2, "Incorrect number of inputs."},
        {"too many outputs", &good, 6, 3, "Too many outputs."},
        {"refused shapes", &mismatched, 6, 2, "Dimensions of X and ZI must match."},
    };
    LiveCounts before;
    for (const Case& c : cases) {
        for (bool into : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (into ? ", vhCallInto" : ", vhCall"));
            vhCallResult* r = nullptr;
            if (into) {
                // The return value repeats the verdict, 1 for failed and 0 for finished; the
                // result is stored in r either way.
                EXPECT_EQ(vhCallInto(module, c.outputs, c.inputs, c.operands->data(), &r),
                          c.message ? 1 : 0);
            } else {
                r = vhCall(module, c.outputs, c.inputs, c.operands->data());
            }
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(vhCallFailed(r), c.message ? 1 : 0);
            // A call that asks for no output still has one slot, so 0 and 1 outputs both give one
            // result, and 2 gives two.
            const std::int32_t slots = c.outputs > 1 ? c.outputs : 1;
            if (c.message) {
                EXPECT_STREQ(vhCallErrorMessage(r), c.message);
                EXPECT_EQ(vhCallResultCount(r), 0);
                for (std::int32_t i = 0; i < slots; ++i) {
                    EXPECT_EQ(vhCallResultArray(r, i), nullptr);
                    // Taking a result would pass ownership to the caller, so a failed call must
                    // have nothing to give here either.
                    EXPECT_EQ(vhCallTakeResult(r, i), nullptr);
                }
            } else {
                EXPECT_EQ(vhCallResultCount(r), slots);
                for (std::int32_t i = 0; i < slots; ++i) EXPECT_NE(vhCallResultArray(r, i), nullptr);
            }
            vhCallReleaseAt(&r);
            EXPECT_EQ(r, nullptr);
        }
    }
    before.expectUnchanged();
    vhModuleUnload(module);
}

TEST(HostRequest, CreatedBlocksAreZeroFilled) {
    minihost::RecordedOutcome o = minihost::recordRequest(1, [](kaArray** slots) {
        // 5 blocks of 16 bytes are the 80 bytes checked. An ASSERT in here leaves only the lambda,
        // not the test.
        const auto* block = static_cast<const unsigned char*>(kaCalloc(5, 16));
        for (int i = 0; i < 80; ++i) ASSERT_EQ(block[i], 0);
        slots[0] = kaCreateDoubleMatrix(3, 2, kaCOMPLEX);
        const auto* im = static_cast<const double*>(kaGetImagData(slots[0]));
        // Compared as bits, so that -0.0 would not pass for zero. The 3 x 2 matrix has six
        // imaginary parts.
        for (int i = 0; i < 6; ++i) ASSERT_EQ(bits(im[i]), 0u);
    });
    ASSERT_FALSE(o.failed) << o.message;
    vhArrayDestroy(o.results[0]);
}

TEST(HostRequest, RefusesWhatARealHostWouldNotAllow) {
    Array operand = scalar(1);
    LiveCounts before;
    // A plain pointer for the lambda to capture, so ownership stays with operand.
    const kaArray* op = operand.get();
    struct Case {
        const char* name;
        std::function<void(kaArray**)> body;
        const char* identifier;
    } cases[] = {
        {"store past the result list", [](kaArray** s) { s[1] = kaCreateDoubleMatrix(1, 1, kaREAL); },
         "vokhost:moduleFault"},
        {"return an operand", [op](kaArray** s) { s[0] = const_cast<kaArray*>(op); },
         "vokhost:moduleFault"},
        {"free a block twice", [](kaArray**) { void* b = kaCalloc(1, 16); kaFree(b); kaFree(b); },
         "vokhost:moduleFault"},
        {"free store exhausted", [](kaArray**) { throw std::bad_alloc(); }, "vokhost:outOfMemory"},
    };
    for (const Case& c : cases) {
        // Each request has a single slot, which makes s[1] in the first case the position just
        // past the list.
        minihost::RecordedOutcome o = minihost::recordRequest(1, c.body);
        EXPECT_TRUE(o.failed) << c.name;
        EXPECT_EQ(o.identifier, c.identifier) << c.name;
        EXPECT_FALSE(o.message.empty()) << c.name;
    }
    // The operand was alive when the counts were taken, so this also shows that the request that
    // tried to return it did not destroy it.
    before.expectUnchanged();
}

TEST(HostRequest, RefusesOneArrayInTwoSlots) {
    LiveCounts before;
    // A few slots are looked back over, many go through a set.
    for (std::size_t slots : {2, 12}) {
        minihost::RecordedOutcome o = minihost::recordRequest(slots, [slots](kaArray** s) {
            s[0] = kaCreateDoubleMatrix(1, 1, kaREAL);
            // The first and the last slot share the array, s[0] and s[11] for twelve, so comparing
            // neighbours alone would miss it.
            s[slots - 1] = s[0];
        });
        EXPECT_TRUE(o.failed) << slots;
        EXPECT_EQ(o.identifier, "vokhost:moduleFault") << slots;
    }
    // The shared array has to be reclaimed once, although two slots name it.
    before.expectUnchanged();
}

TEST(HostRequest, TheNthAllocationCanBeMadeToFail) {
    LiveCounts before;
    // The second allocation is to fail, so the body cannot get past kaCalloc and the flag after it
    // stays false.
    minihost::settings().failAllocationAt = 2;
    bool reachedThird = false;
    minihost::RecordedOutcome o = minihost::recordRequest(1, [&](kaArray** slots) {
        slots[0] = kaCreateDoubleMatrix(1, 1, kaREAL);
        kaCalloc(1, 16);
        reachedThird = true;
    });
    // Set back before the checks, because the setting outlives this request and would make later
    // ones fail.
    minihost::settings().failAllocationAt = 0;
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(o.identifier, "vokhost:outOfMemory");
    EXPECT_FALSE(reachedThird);
    before.expectUnchanged();
}

// Outside a request there is nothing to end: the operations a module calls
// give their failure instead of unwinding into the caller.
TEST(HostRequest, OperationsOutsideARequestThrowNothing) {
    LiveCounts before;
    EXPECT_EQ(kaCalloc(2, 8), nullptr);
    // A local variable, which no allocator handed out: really freeing it would be an error, so
    // kaFree has to recognise that it is not the host's.
    int block = 0;
    kaFree(&block);  // no request owns a block: nothing happens
    EXPECT_EQ(kaCreateDoubleMatrix(-1, 2, kaREAL), nullptr);
    // The temporary std::array lives until the end of the full expression, so its data is valid
    // throughout the call.
    EXPECT_EQ(kaCreateNumericArray(2, std::array<std::int32_t, 2>{3, -4}.data(), kaDOUBLE_CLASS, kaREAL),
              nullptr);
    // Valid arrays can still be made outside a request. No request will reclaim them, so the test
    // destroys the original and its duplicate itself.
    kaArray* made = kaCreateDoubleMatrix(2, 3, kaCOMPLEX);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(extents(made), (std::vector<std::int64_t>{2, 3}));
    kaArray* copy = kaDuplicateArray(made);
    ASSERT_NE(copy, nullptr);
    vhArrayDestroy(copy);
    vhArrayDestroy(made);
    before.expectUnchanged();
}

TEST(HostArrays, CopyInAndOutInBothOrders) {
    // 2 x 3 x 2: C order and Fortran order differ in every interior element.
    std::vector<std::int64_t> dims{2, 3, 2};
    Array a = anyArray(kaDOUBLE_CLASS, true, dims);
    std::vector<double> c(12), im(12);
    for (int i = 0; i < 12; ++i) c[i] = i, im[i] = -i;
    ASSERT_EQ(vhArrayCopyIn(a.get(), c.data(), im.data(), 1), 0);
    // Element (i, j, k) is c[i*6 + j*2 + k] and lies at i + 2j + 6k.
    const auto re = realPart(a.get());
    // For example, (1, 2, 0) is c[10], the value 10, and must lie at 1 + 4 + 0 = 5 in the array.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 2; ++k) EXPECT_EQ(re[i + 2 * j + 6 * k], c[i * 6 + j * 2 + k]);
    std::vector<double> back(12), backIm(12);
    // The last argument, 1, asks for C order again, so copying out must undo the reordering and
    // return the input bit for bit.
    vhArrayCopyOut(a.get(), back.data(), backIm.data(), 1);
    EXPECT_TRUE(sameBits(back, c));
    EXPECT_TRUE(sameBits(backIm, im));
}

TEST(HostArrays, HugeEmptyExtentsCostNothing) {
    // With zero rows the element count is 0 whatever the columns, so 2^33 of them need no storage.
    Array a = anyArray(kaDOUBLE_CLASS, false, {0, std::int64_t(1) << 33});
    EXPECT_EQ(kaGetNumberOfElements(a.get()), 0u);
    EXPECT_EQ(kaGetN(a.get()), std::size_t(1) << 33);
    // 2^33 is a multiple of 2^32, so its low 32 bits are all zero, while kaGetN returns the full
    // extent.
    EXPECT_EQ(kaGetDimensions(a.get())[1], 0);  // the low 32 bits
}

}  // namespace
