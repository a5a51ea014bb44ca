// A short English description of an HRESULT for messages of the tool.
#pragma once

#include <string>

#include "platform/hresult.h"

std::string DescribeHresult(HRESULT hr);
