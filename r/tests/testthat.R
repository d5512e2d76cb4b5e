library(testthat)
library(kelvaron)

test_check("kelvaron")
