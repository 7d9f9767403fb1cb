// Every node's output over the plane, for the small heat maps in the network
// picture: one call of the library's forward pass over the whole grid,
// giving every node's value at every point, regrouped node by node.

// images[node] for every node of net (node order: layer by layer), each
// side x side values over planeGrid(side) (grid: its x, y pairs).
export function nodeImages(net, grid, side) {
  const cells = side * side;
  const nodeCount = net.layers.reduce((a, b) => a + b, 0);
  const values = net.forwardNodes(grid, cells);
  return Array.from({ length: nodeCount }, (_, n) =>
    Float64Array.from({ length: cells }, (_, i) => values[i * nodeCount + n]));
}
