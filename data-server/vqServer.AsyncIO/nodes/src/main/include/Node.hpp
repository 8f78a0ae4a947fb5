#pragma once
// Node<T> together with every node data type of the server tree. Include this
// to make, hold or inspect nodes of a particular type; code that handles all
// nodes alike needs only NodeBase.hpp.

#include "NodeTemplate.hpp"

#include "NodeAux.hpp"
#include "NodeBoardVersion.hpp"
#include "NodeBoxcar.hpp"
#include "NodeDemod.hpp"
#include "NodeInfo.hpp"
#include "NodePid.hpp"
#include "NodePwa.hpp"
#include "NodeScalar.hpp"
#include "NodeScope.hpp"
