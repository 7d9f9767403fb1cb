# R's kohonen on the data and settings the grid map's benchmark uses
# (scripts/run-bench kohonen runs both). Usage: Rscript kohonen_bench.R DIR
# IRIS_CSV SEEDS# writes DIR/speed16.bin (100,000 x 16), DIR/memory8.bin (1,000,000 x 8) and
# the scaled quality sets DIR/iris.bin, wine.bin, digits.bin (raw doubles,
# row after row), then prints "key value" lines of kohonen's results.
#
# How the settings map (kohonen's som() beside TGridMapSettings):
#   somgrid(xdim = Columns, ydim = Rows, "hexagonal", "gaussian")  Topology
#     Hexagonal, GridDistance Centres (kohonen's unit distances run between
#     the cells' centres), Neighbourhood Gaussian, planar. kohonen shifts
#     the first row right, the grid map the second: mirror images, the same
#     map up to the order of the nodes;
#   radius = c(r0, 0): linear from r0 towards 0 over rlen (kohonen per epoch
#     in batch, per presented row online), Radius {Linear, r0, 0};
#   alpha = c(0.05, 0.01): the same line for the rate, Rate {Linear, 0.05,
#     0.01} (online only; batch ignores it in both);
#   rlen = EpochCount; starting codes drawn from the rows in both.
# Probes on tiny data show kohonen's Gaussian to be exp(-d^2 / (2 r^2)),
# uncut, over those centre distances, and its batch radius at epoch e of
# rlen r0 + (r1 - r0) e / rlen: from the same starting codes (mirrored)
# the grid map's batch training ends on kohonen's codes to the last digit
# or two. Online, kohonen draws each of the rlen x rows steps' row at
# random (with replacement) and steps rate and radius linearly per step;
# the grid map visits the rows in a shuffled order and steps per epoch.
# Ties between equally near units: kohonen at random, the grid map the
# first.
suppressMessages(library(kohonen))
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
set.seed(30)

write_rows <- function(x, name) {
  con <- file(file.path(dir, name), "wb")
  writeBin(as.vector(t(x)), con, size = 8, endian = "little")
  close(con)
}

# Gaussian blobs: 20 centres in `columns` dimensions.
blobs <- function(rows, columns) {
  centres <- matrix(runif(20 * columns, -5, 5), 20)
  which <- sample(20, rows, replace = TRUE)
  centres[which, ] + matrix(rnorm(rows * columns), rows)
}
speed <- blobs(100000, 16)
write_rows(speed, "speed16.bin")
write_rows(blobs(1000000, 8), "memory8.bin")

radius0 <- function(rows, columns) 2 * max(rows, columns) / 3
grid_of <- function(rows, columns) somgrid(columns, rows, "hexagonal", "gaussian")

per_epoch <- function(mode, epochs) {
  t <- system.time(som(speed, grid_of(20, 20), rlen = epochs, alpha = c(0.05, 0.01),
                       radius = c(radius0(20, 20), 0), mode = mode, keep.data = FALSE))
  t[["elapsed"]] / epochs
}
cat("kohonen-batch", per_epoch("batch", 10), "\n")
cat("kohonen-online", per_epoch("online", 10), "\n")

# Quantisation error: each row's Euclidean distance to its nearest code,
# averaged (kohonen's own som()$distances are the squared distances, whose
# mean is another figure); topographic error: the share of rows whose two
# nearest codes are not neighbours (unit distance above 1). From the same
# starting codes both measures come out the same on both sides.
errors <- function(x, codes, grid) {
  d <- as.matrix(dist(rbind(codes, x)))[-seq_len(nrow(codes)), seq_len(nrow(codes)), drop = FALSE]
  first <- apply(d, 1, which.min)
  second <- apply(d, 1, function(r) order(r)[2])
  units <- unit.distances(grid)
  c(mean(d[cbind(seq_len(nrow(x)), first)]), mean(units[cbind(first, second)] > 1.01))
}

sets <- list(
  iris = as.matrix(read.csv(args[2])[, 1:4]),
  wine = as.matrix(read.csv(file.path(dir, "wine.csv"))),
  digits = as.matrix(read.csv(file.path(dir, "digits.csv"))))
shapes <- list(iris = c(6, 6), wine = c(6, 6), digits = c(10, 10))
seeds <- as.integer(args[3])
for (name in names(sets)) {
  x <- scale(sets[[name]])
  x[is.nan(x)] <- 0  # constant columns (the digits' blank pixels)
  write_rows(x, paste0(name, ".bin"))
  cat(name, "columns", ncol(x), "\n")
  shape <- shapes[[name]]
  for (mode in c("batch", "online")) {
    grid <- grid_of(shape[1], shape[2])
    e <- sapply(seq_len(seeds), function(seed) {
      set.seed(seed)
      s <- som(x, grid, rlen = 100, alpha = c(0.05, 0.01), radius = c(radius0(shape[1], shape[2]), 0),
               mode = mode, keep.data = FALSE)
      errors(x, getCodes(s), grid)
    })
    se <- function(v) sd(v) / sqrt(length(v))
    cat(name, mode, "qe", mean(e[1, ]), "qe-se", se(e[1, ]), "te", mean(e[2, ]), "te-se", se(e[2, ]), "\n")
  }
}
