// Makes ComplexStateForm the form that the included body specializes its loop for.
#define PILQUAY_EIGHT_LANE_FORM ComplexStateForm
#include "eight_lane_complex_groups_body.h"
