// Sample best trees for the figure's tests and its bench: grown trees of any number of tips,
// with names of realistic lengths, short tip branches and branches with conflicting clusters.
#ifndef KESP_SUPPORT_FIGURE_SAMPLES_H_
#define KESP_SUPPORT_FIGURE_SAMPLES_H_

#include <cstdint>
#include <string>

#include "support/figure.h"

namespace kesp_support {

// Names of realistic lengths: "Pseudomonas_aeruginosa_PA14_7".
std::string TaxonName(std::uint32_t draw, int number);

enum class Shape { Random, Caterpillar, Comb };

// A tree of `taxa` tips for the figure's layout, drawn from the start value: Random joins two
// subtrees drawn at random until three are left (the root's); Caterpillar joins the tree so far
// with a tip, or one time in four with a cherry, written first; Comb is the same written with
// its children in a random order, so that the vertical lines of its nodes, a pixel apart, cross
// most rows and leave no room for pies. Inner branches are up to 0.02 long, one in eight nearly
// 0, and tip branches short (0.0005 to 0.002). Every inner branch below the root has a branch:
// support 100 one time in three, else below 100 with up to three conflicting clusters, the
// first named by its clade (hundreds of names near the root).
FigureInput GrownTree(int taxa, Shape shape, std::uint32_t startValue);

}  // namespace kesp_support

#endif  // KESP_SUPPORT_FIGURE_SAMPLES_H_
