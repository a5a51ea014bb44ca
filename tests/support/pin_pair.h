// Two test filters, a source with one output pin "Out" and a sink with one input pin "In",
// held for a test and taken apart (disconnected, released) at its end.
#pragma once

#include <gtest/gtest.h>

#include "test_pins.h"

class PinPair : public ::testing::Test {
  protected:
    void SetUp() override {
        sourceFilter = new TestFilter;
        sourceFilter->NonDelegatingAddRef();
        sinkFilter = new TestFilter;
        sinkFilter->NonDelegatingAddRef();
    }
    void TearDown() override {
        sourceFilter->Stop();
        sinkFilter->Stop();
        for (TestFilter* filter : {sourceFilter, sinkFilter}) {
            for (int i = 0; i < filter->GetPinCount(); ++i) filter->GetPin(i)->Disconnect();
        }
        sourceFilter->NonDelegatingRelease();
        sinkFilter->NonDelegatingRelease();
    }

    // Creates the two pins; call once per test.
    void MakePins(std::vector<CMediaType> offered, std::vector<CMediaType> accepted) {
        source = new TestSourcePin(sourceFilter, WSTR("Out"), std::move(offered), &log);
        sourceFilter->AddPin(source);
        sink = new TestSinkPin(sinkFilter, WSTR("In"), std::move(accepted), &log);
        sinkFilter->AddPin(sink);
    }

    CallLog log;
    TestFilter* sourceFilter = nullptr;
    TestFilter* sinkFilter = nullptr;
    TestSourcePin* source = nullptr;
    TestSinkPin* sink = nullptr;
};
